// The sidebar's sections, each with what it shows and the picker that changes it: reviewers,
// assignees, labels, projects, milestone, linked issues, and the participants.

import { Eye } from "lucide-react";
import type * as T from "@/lib/types";
import type { GithubData } from "../../data/context";
import { ProjectItemRows } from "../../ProjectItemRows";
import { Avatar, Empty, IssueIcon, LabelChip, ReviewIcon, Section } from "./parts";
import { Picker, PickerError, PickerItem, PickerNote } from "./Picker";
import { isOpenState, milestonePercent, safeLabelColor } from "./rules";
import type { SidebarChanges } from "./sidebarChanges";

/** One section's picker: whether it is the one open, and the shared filter. */
export interface PickerControl {
  shown: boolean;
  filter: string;
  /** The filter trimmed and lower-cased, as the lists match it. */
  f: string;
  setFilter: (text: string) => void;
  open: () => void;
  close: () => void;
}

type Lists = Pick<GithubData, "collaborators" | "collaboratorsLoading" | "repoLabels" | "milestones" | "issues" | "issuesLoading">;

function UserChoices({
  data,
  f,
  exclude,
  checked,
  onPick,
}: {
  data: Lists;
  f: string;
  exclude: string | null;
  checked: (login: string) => boolean;
  onPick: (c: T.Collaborator) => void;
}) {
  const userMatches = (c: T.Collaborator) => !f || c.login.toLowerCase().includes(f) || (c.name ?? "").toLowerCase().includes(f);
  const all = data.collaborators.filter((c) => c.login !== exclude);
  if (data.collaboratorsLoading && all.length === 0) return <PickerNote> Loading…</PickerNote>;
  if (all.length === 0) return <PickerNote>No collaborators found</PickerNote>;
  const shown = all.filter(userMatches);
  if (shown.length === 0) return <PickerNote>No matching users</PickerNote>;
  return shown.map((c) => (
    <PickerItem key={c.login} checked={checked(c.login)} onClick={() => onPick(c)}>
      <span className="inline-flex items-center gap-1.5">
        <Avatar login={c.login} url={c.avatarUrl} /> {c.login}
        {c.name && <span className="text-muted-foreground">{c.name}</span>}
      </span>
    </PickerItem>
  ));
}

export function ReviewersSection({
  pr,
  reviews,
  picker,
  data,
  changes,
}: {
  pr: T.PullRequestRow;
  /** The reviews that are not pending. */
  reviews: T.PrReview[];
  picker: PickerControl;
  data: Lists;
  changes: SidebarChanges;
}) {
  const isOpen = isOpenState(pr.state);
  const requested = pr.requestedReviewers ?? [];
  return (
    <Section title="Reviewers" onEdit={isOpen ? picker.open : undefined}>
      {/* A review given does not answer the requests still open: both are listed. */}
      {reviews.length > 0 || requested.length > 0 ? (
        <>
          {reviews.map((r) => (
            <div key={r.id} className="flex items-center gap-1.5">
              <ReviewIcon state={r.state} /> {r.user.login}
            </div>
          ))}
          {requested.map((r) => (
            <div key={`requested:${r.login}`} className="flex items-center gap-1.5">
              <Eye className="size-3.5 text-yellow-500" />
              <Avatar login={r.login} url={r.avatarUrl} /> {r.login}
              <span className="text-muted-foreground">requested</span>
            </div>
          ))}
        </>
      ) : isOpen ? (
        <button type="button" className="text-left text-brand hover:underline" onClick={picker.open}>
          Request a reviewer
        </button>
      ) : (
        <Empty>No reviews</Empty>
      )}
      {picker.shown && (
        <Picker placeholder="Filter users" filter={picker.filter} onFilter={picker.setFilter} onClose={picker.close}>
          <UserChoices
            data={data}
            f={picker.f}
            exclude={pr.author?.login ?? null}
            checked={(login) => requested.some((r) => r.login === login)}
            onPick={(c) => void changes.pickReviewer(c.login)}
          />
        </Picker>
      )}
    </Section>
  );
}

export function AssigneesSection({ pr, picker, data, changes }: { pr: T.PullRequestRow; picker: PickerControl; data: Lists; changes: SidebarChanges }) {
  const assignees = pr.assignees ?? [];
  return (
    <Section title="Assignees" onEdit={picker.open}>
      {assignees.length > 0 ? (
        assignees.map((a) => (
          <div key={a.login} className="flex items-center gap-1.5">
            <Avatar login={a.login} url={a.avatarUrl} /> {a.login}
          </div>
        ))
      ) : (
        <Empty>No one assigned</Empty>
      )}
      {picker.shown && (
        <Picker placeholder="Filter users" filter={picker.filter} onFilter={picker.setFilter} onClose={picker.close}>
          {assignees.length > 0 && !picker.f && <PickerItem onClick={changes.clearAssignees}>Clear assignees</PickerItem>}
          <UserChoices
            data={data}
            f={picker.f}
            exclude={null}
            checked={(login) => assignees.some((a) => a.login === login)}
            onPick={changes.toggleAssignee}
          />
        </Picker>
      )}
    </Section>
  );
}

export function LabelsSection({ pr, picker, data, changes }: { pr: T.PullRequestRow; picker: PickerControl; data: Lists; changes: SidebarChanges }) {
  const labels = pr.labels ?? [];
  const f = picker.f;
  return (
    <Section title="Labels" onEdit={picker.open}>
      {labels.length > 0 ? (
        <div className="flex flex-wrap gap-1">
          {labels.map((l) => (
            <LabelChip key={l.name} name={l.name} color={l.color} />
          ))}
        </div>
      ) : (
        <Empty>No labels</Empty>
      )}
      {picker.shown && (
        <Picker placeholder="Filter labels" filter={picker.filter} onFilter={picker.setFilter} onClose={picker.close}>
          {labels.length > 0 && !f && <PickerItem onClick={changes.clearLabels}>Clear labels</PickerItem>}
          {(() => {
            if (data.repoLabels.length === 0) return <PickerNote>No labels found</PickerNote>;
            const shown = data.repoLabels.filter(
              (l) => !f || l.name.toLowerCase().includes(f) || (l.description ?? "").toLowerCase().includes(f),
            );
            if (shown.length === 0) return <PickerNote>No matching labels</PickerNote>;
            return shown.map((l) => (
              <PickerItem key={l.name} checked={labels.some((x) => x.name === l.name)} onClick={() => changes.toggleLabel(l)}>
                <span className="flex items-center gap-1.5">
                  <span className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: `#${safeLabelColor(l.color)}` }} />
                  {l.name}
                </span>
                {l.description && <span className="line-clamp-2 text-muted-foreground">{l.description}</span>}
              </PickerItem>
            ));
          })()}
        </Picker>
      )}
    </Section>
  );
}

export function ProjectsSection({
  projectsError,
  picker,
  changes,
}: {
  /** Why the projects could not be read; shown where they would be. */
  projectsError: string | null | undefined;
  picker: PickerControl;
  changes: SidebarChanges;
}) {
  const { linkedItems, orgProjects } = changes;
  const f = picker.f;
  return (
    <Section title="Projects" onEdit={picker.open}>
      <ProjectItemRows items={linkedItems} empty={<Empty>None yet</Empty>} error={projectsError} />
      {picker.shown && (
        <Picker placeholder="Filter projects" filter={picker.filter} onFilter={picker.setFilter} onClose={picker.close}>
          {linkedItems.length > 0 && !f && <PickerItem onClick={() => void changes.clearProjects()}>Clear projects</PickerItem>}
          {(() => {
            if (projectsError) return <PickerError>{projectsError}</PickerError>;
            if (orgProjects.length === 0) {
              return (
                <>
                  <PickerNote>No projects available.</PickerNote>
                  <PickerNote>Your token may need the read:project scope.</PickerNote>
                </>
              );
            }
            const shown = orgProjects.filter((p) => !f || p.title.toLowerCase().includes(f));
            if (shown.length === 0) return <PickerNote>No matching projects</PickerNote>;
            return shown.map((p) => (
              <PickerItem key={p.id} checked={linkedItems.some((i) => i.projectId === p.id)} onClick={() => void changes.toggleProject(p)}>
                {p.title}
              </PickerItem>
            ));
          })()}
        </Picker>
      )}
    </Section>
  );
}

export function MilestoneSection({ pr, picker, data, changes }: { pr: T.PullRequestRow; picker: PickerControl; data: Lists; changes: SidebarChanges }) {
  const milestone = pr.milestone ?? null;
  const f = picker.f;
  return (
    <Section title="Milestone" onEdit={picker.open}>
      {milestone ? <div>{milestone.title}</div> : <Empty>No milestone</Empty>}
      {picker.shown && (
        <Picker placeholder="Filter milestones" filter={picker.filter} onFilter={picker.setFilter} onClose={picker.close}>
          {!f && (
            <PickerItem checked={!milestone} onClick={() => void changes.chooseMilestone(null)}>
              Clear milestone
            </PickerItem>
          )}
          {(() => {
            if (data.milestones.length === 0) return <PickerNote>No milestones found</PickerNote>;
            const shown = data.milestones.filter((m) => !f || m.title.toLowerCase().includes(f));
            if (shown.length === 0) return <PickerNote>No matching milestones</PickerNote>;
            return shown.map((m) => (
              <PickerItem key={m.number} checked={milestone?.number === m.number} onClick={() => void changes.chooseMilestone(m)}>
                <div>{m.title}</div>
                <div className="text-muted-foreground">
                  {m.dueOn ? `Due ${new Date(m.dueOn).toLocaleDateString()} · ` : ""}
                  {milestonePercent(m)}% complete
                </div>
              </PickerItem>
            ));
          })()}
        </Picker>
      )}
    </Section>
  );
}

export function DevelopmentSection({
  linkedIssues,
  picker,
  data,
  changes,
  openIssue,
}: {
  linkedIssues: T.GithubIssue[];
  picker: PickerControl;
  data: Lists;
  changes: SidebarChanges;
  openIssue: (issueNumber: number) => void;
}) {
  const f = picker.f;
  return (
    <Section title="Development" onEdit={picker.open}>
      {linkedIssues.length > 0 ? (
        linkedIssues.map((issue) => (
          <div key={issue.number} className="flex items-center gap-1.5">
            <IssueIcon state={issue.state} />
            <button type="button" className="min-w-0 flex-1 truncate text-left hover:underline" onClick={() => openIssue(issue.number)}>
              #{issue.number} {issue.title}
            </button>
            <span className="text-muted-foreground">{isOpenState(issue.state) ? "Open" : "Closed"}</span>
          </div>
        ))
      ) : (
        <Empty>No linked issues</Empty>
      )}
      {picker.shown && (
        <Picker title="Link an issue from this repository" placeholder="Filter" filter={picker.filter} onFilter={picker.setFilter} onClose={picker.close}>
          {data.issues.length === 0 && data.issuesLoading && <PickerNote> Loading…</PickerNote>}
          {linkedIssues.length > 0 && !f && <PickerItem onClick={changes.clearIssues}>Clear linked issues</PickerItem>}
          {(() => {
            const shown = data.issues.filter(
              (i) => !f || i.title.toLowerCase().includes(f) || String(i.number).includes(f.replace(/^#/, "")),
            );
            if (shown.length === 0 && !data.issuesLoading) return <PickerNote>No issues found</PickerNote>;
            return shown.map((i) => (
              <PickerItem key={i.number} checked={linkedIssues.some((l) => l.number === i.number)} onClick={() => changes.toggleIssue(i)}>
                <span className="flex items-center gap-1.5">
                  <IssueIcon state={i.state} />
                  <span className="truncate">{i.title}</span>
                  <span className="text-muted-foreground">#{i.number}</span>
                </span>
              </PickerItem>
            ));
          })()}
        </Picker>
      )}
    </Section>
  );
}

export function Participants({ people, avatarOf }: { people: string[]; avatarOf: (login: string) => string | null }) {
  return (
    <div className="border-t border-border pt-3">
      <div className="mb-1.5 text-muted-foreground">
        {people.length} {people.length === 1 ? "participant" : "participants"}
      </div>
      <div className="flex flex-wrap gap-1">
        {people.map((login) => (
          <Avatar key={login} login={login} url={avatarOf(login)} size="md" />
        ))}
      </div>
    </div>
  );
}

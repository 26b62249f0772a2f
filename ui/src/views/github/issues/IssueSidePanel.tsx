// The side panel of an issue's detail and of the new-issue form: assignees, labels, type,
// projects and milestone, each chosen from a pop-up list. What a choice does (a request at once,
// or a local choice kept until creation) is the owner's; the panel draws and asks.

import { Loader2, Milestone as MilestoneIcon, Settings2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import type * as T from "@/lib/types";
import { useGithubData } from "../data/context";
import { ProjectItemRows } from "../ProjectItemRows";
import { safeLabelColour } from "../labelColour";
import { Picker, PickerError, PickerItem, PickerNote } from "../prs/detail/Picker";
import { Avatar } from "./Avatar";
import { IssueLabelChip } from "./IssueListPane";
import { typeColour } from "./issueRules";

export interface ChosenType {
  name: string;
  color: string | null;
}

export interface IssueSidePanelProps {
  login: string | null;
  assignees: T.UserRef[];
  onAssignToMe: () => void;
  onClearAssignees: () => void;
  onToggleAssignee: (c: T.Collaborator) => void;

  labels: T.IssueLabel[];
  onClearLabels: () => void;
  onToggleLabel: (label: T.IssueLabel) => void;

  type: ChosenType | null;
  types: T.IssueType[];
  typesLoaded: boolean;
  typesLoading: boolean;
  /** Loads the types when they are not loaded yet; the list opens after it. */
  ensureTypes: () => Promise<void>;
  onChooseType: (type: T.IssueType | null) => void;

  /** null while loading. */
  projectItems: T.ProjectItem[] | null;
  orgProjects: T.OrgProject[];
  /** Why the projects could not be read; shown where they would be. */
  projectsError?: string | null;
  ensureProjects?: () => Promise<void>;
  onClearProjects: () => void;
  onToggleProject: (project: T.OrgProject) => void;

  milestone: { number: number; title: string } | null;
  onChooseMilestone: (milestone: T.IssueMilestone | null) => void;

  children?: ReactNode;
}

type PopUp = "assignees" | "labels" | "type" | "projects" | "milestone";

export function IssueSidePanel(p: IssueSidePanelProps) {
  const data = useGithubData();
  const [open, setOpen] = useState<PopUp | null>(null);
  const [filter, setFilter] = useState("");
  const close = () => setOpen(null);
  const f = filter.trim().toLowerCase();

  const openPopUp = async (name: PopUp) => {
    setFilter("");
    if (name === "assignees") void data.fetchCollaborators();
    if (name === "labels") void data.fetchRepoLabels();
    if (name === "milestone") void data.fetchMilestones();
    if (name === "type") await p.ensureTypes();
    if (name === "projects") await p.ensureProjects?.();
    setOpen(name);
  };

  const assigned = (login: string) => p.assignees.some((a) => a.login === login);
  const meAssigned = p.login !== null && assigned(p.login);

  return (
    <aside className="flex w-[320px] shrink-0 flex-col gap-3 overflow-y-auto border-l border-border p-3 text-[12px]" aria-label="Issue side panel">
      {p.login && !meAssigned && (
        <button type="button" className="self-start text-brand hover:underline" onClick={p.onAssignToMe}>
          Assign to me
        </button>
      )}

      <Section title="Assignees" onEdit={() => void openPopUp("assignees")}>
        {p.assignees.length > 0 ? (
          p.assignees.map((a) => (
            <div key={a.login} className="flex items-center gap-1.5">
              <Avatar login={a.login} url={a.avatarUrl} /> {a.login}
            </div>
          ))
        ) : (
          <Empty>No one assigned</Empty>
        )}
        {open === "assignees" && (
          <Picker placeholder="Filter users" filter={filter} onFilter={setFilter} onClose={close}>
            {p.assignees.length > 0 && !f && (
              <PickerItem
                onClick={() => {
                  close();
                  p.onClearAssignees();
                }}
              >
                Clear assignees
              </PickerItem>
            )}
            {(() => {
              const all = data.collaborators;
              if (all.length === 0 && data.collaboratorsLoading) return <PickerNote>Loading...</PickerNote>;
              if (all.length === 0) return <PickerNote>No collaborators found</PickerNote>;
              const shown = all.filter((c) => !f || c.login.toLowerCase().includes(f) || (c.name ?? "").toLowerCase().includes(f));
              if (shown.length === 0) return <PickerNote>No matching users</PickerNote>;
              return shown.map((c) => (
                <PickerItem key={c.login} checked={assigned(c.login)} onClick={() => p.onToggleAssignee(c)}>
                  <span className="inline-flex items-center gap-1.5">
                    <Avatar login={c.login} url={c.avatarUrl} /> {c.login}
                    {c.name && <span className="text-muted-foreground">{c.name}</span>}
                  </span>
                </PickerItem>
              ));
            })()}
          </Picker>
        )}
      </Section>

      <Section title="Labels" onEdit={() => void openPopUp("labels")}>
        {p.labels.length > 0 ? (
          <div className="flex flex-wrap gap-1">
            {p.labels.map((l) => (
              <IssueLabelChip key={l.name} name={l.name} color={l.color} border="40" />
            ))}
          </div>
        ) : (
          <Empty>No labels</Empty>
        )}
        {open === "labels" && (
          <Picker placeholder="Filter labels" filter={filter} onFilter={setFilter} onClose={close}>
            {p.labels.length > 0 && !f && (
              <PickerItem
                onClick={() => {
                  close();
                  p.onClearLabels();
                }}
              >
                Clear labels
              </PickerItem>
            )}
            {(() => {
              if (data.repoLabels.length === 0) return <PickerNote>No labels found</PickerNote>;
              const shown = data.repoLabels.filter((l) => !f || l.name.toLowerCase().includes(f) || (l.description ?? "").toLowerCase().includes(f));
              if (shown.length === 0) return <PickerNote>No matching labels</PickerNote>;
              return shown.map((l) => (
                <PickerItem key={l.name} checked={p.labels.some((x) => x.name === l.name)} onClick={() => p.onToggleLabel(l)}>
                  <span className="flex items-center gap-1.5">
                    <span className="size-2.5 shrink-0 rounded-full" style={{ backgroundColor: `#${safeLabelColour(l.color)}` }} />
                    {l.name}
                  </span>
                  {l.description && <span className="line-clamp-2 text-muted-foreground">{l.description}</span>}
                </PickerItem>
              ));
            })()}
          </Picker>
        )}
      </Section>

      <Section title="Type" onEdit={() => void openPopUp("type")} busy={p.typesLoading}>
        {p.type ? (
          <div className="flex items-center gap-1.5">
            <span className="size-2.5 rounded-full" style={{ background: typeColour(p.type.color) }} />
            {p.type.name}
          </div>
        ) : (
          <Empty>No type</Empty>
        )}
        {open === "type" && (
          <Picker placeholder="Filter types" filter={filter} onFilter={setFilter} onClose={close}>
            <PickerItem
              checked={!p.type}
              onClick={() => {
                close();
                p.onChooseType(null);
              }}
            >
              Clear type
            </PickerItem>
            {p.typesLoading && p.types.length === 0 && <PickerNote>Loading...</PickerNote>}
            {p.types
              .filter((t) => !f || t.name.toLowerCase().includes(f))
              .map((t) => (
                <PickerItem
                  key={t.id}
                  checked={p.type?.name === t.name}
                  onClick={() => {
                    close();
                    p.onChooseType(t);
                  }}
                >
                  <span className="flex items-center gap-1.5">
                    <span className="size-2.5 rounded-full" style={{ background: typeColour(t.color) }} />
                    {t.name}
                  </span>
                </PickerItem>
              ))}
            {p.typesLoaded && !p.typesLoading && p.types.length === 0 && (
              <>
                <PickerNote>No issue types available.</PickerNote>
                <PickerNote>
                  Your token may need the <code>read:org</code> scope.
                </PickerNote>
              </>
            )}
          </Picker>
        )}
      </Section>

      <Section title="Projects" onEdit={() => void openPopUp("projects")}>
        {p.projectItems === null && !p.projectsError ? (
          <Empty>Loading...</Empty>
        ) : (
          <ProjectItemRows items={p.projectItems ?? []} empty={<Empty>None yet</Empty>} error={p.projectsError} />
        )}
        {open === "projects" && (
          <Picker placeholder="Filter projects" filter={filter} onFilter={setFilter} onClose={close}>
            {(p.projectItems ?? []).length > 0 && !f && (
              <PickerItem
                onClick={() => {
                  close();
                  p.onClearProjects();
                }}
              >
                Clear projects
              </PickerItem>
            )}
            {p.projectsError ? (
              <PickerError>{p.projectsError}</PickerError>
            ) : p.orgProjects.length === 0 ? (
              <>
                <PickerNote>No projects available.</PickerNote>
                <PickerNote>
                  Your token may need the <code>read:project</code> scope.
                </PickerNote>
              </>
            ) : (
              p.orgProjects
                .filter((x) => !f || x.title.toLowerCase().includes(f))
                .map((x) => (
                  <PickerItem key={x.id} checked={(p.projectItems ?? []).some((i) => i.projectId === x.id)} onClick={() => p.onToggleProject(x)}>
                    {x.title}
                  </PickerItem>
                ))
            )}
          </Picker>
        )}
      </Section>

      <Section title="Milestone" onEdit={() => void openPopUp("milestone")}>
        {p.milestone ? (
          <div className="flex items-center gap-1.5">
            <MilestoneIcon className="size-3.5" />
            {p.milestone.title}
          </div>
        ) : (
          <Empty>No milestone</Empty>
        )}
        {open === "milestone" && (
          <Picker placeholder="Filter milestones" filter={filter} onFilter={setFilter} onClose={close}>
            {!f && (
              <PickerItem
                checked={!p.milestone}
                onClick={() => {
                  close();
                  p.onChooseMilestone(null);
                }}
              >
                Clear milestone
              </PickerItem>
            )}
            {data.milestones.length === 0 ? (
              <PickerNote>No milestones found</PickerNote>
            ) : (
              data.milestones
                .filter((m) => !f || m.title.toLowerCase().includes(f))
                .map((m) => (
                  <PickerItem
                    key={m.number}
                    checked={p.milestone?.number === m.number}
                    onClick={() => {
                      close();
                      p.onChooseMilestone(m);
                    }}
                  >
                    {m.title}
                  </PickerItem>
                ))
            )}
          </Picker>
        )}
      </Section>

      {p.children}
    </aside>
  );
}

export function Section({ title, onEdit, busy, children }: { title: string; onEdit?: () => void; busy?: boolean; children: ReactNode }) {
  return (
    <section className="relative flex flex-col gap-1 border-b border-border pb-3" aria-label={title}>
      <div className="flex items-center justify-between font-medium text-muted-foreground">
        {title}
        {onEdit && (
          <button type="button" aria-label={`Edit ${title.toLowerCase()}`} className="rounded p-0.5 hover:bg-muted" onClick={onEdit}>
            {busy ? <Loader2 className="size-3 animate-spin" /> : <Settings2 className="size-3" />}
          </button>
        )}
      </div>
      {children}
    </section>
  );
}

export function Empty({ children }: { children: ReactNode }) {
  return <div className="text-muted-foreground">{children}</div>;
}

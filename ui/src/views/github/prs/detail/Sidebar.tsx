// The detail's sidebar: reviewers, assignees, labels, projects, milestone, linked issues and
// participants, each changed through a picker with the change shown at once.

import { useEffect, useState, type ReactNode } from "react";
import { CheckCircle2, CircleDot, Eye, MinusCircle, MessageSquare, Pencil, XCircle } from "lucide-react";
import {
  addToProject,
  clearProjectItems,
  readReviews,
  removeFromProject,
  requestReviewer,
  setPrAssignees,
  setPrLabels,
  setPrMilestone,
  writePrBody,
} from "@/data/prDetail";
import type * as T from "@/lib/types";
import { cn } from "@/lib/utils";
import { useGithubData, useGithubNav } from "../../data/context";
import { ProjectItemRows } from "../../ProjectItemRows";
import { Picker, PickerError, PickerItem, PickerNote } from "./Picker";
import {
  clearLinkedIssuesBody,
  isOpenableUrl,
  isOpenState,
  linkIssueBody,
  milestonePercent,
  participants,
  safeLabelColor,
  unlinkIssueBody,
  visibleReviews,
} from "./rules";
import type { Overlay } from "./usePrDetail";

export interface SidebarProps {
  repoPath: string;
  pr: T.PullRequestRow;
  fullPr: T.PullRequestRow | null;
  setFullPr: (pr: T.PullRequestRow | null) => void;
  setOverlay: (change: (o: Overlay) => Overlay) => void;
  reviews: T.PrReview[];
  setReviews: (reviews: T.PrReview[]) => void;
  issueComments: T.PrIssueComment[];
  reviewComments: T.PrReviewComment[];
  linkedIssues: T.GithubIssue[];
  setLinkedIssues: (issues: T.GithubIssue[]) => void;
  projectData: T.IssueProjectData | null;
  /** Why the projects could not be read; shown where they would be. */
  projectsError?: string | null;
  setProjectData: (data: T.IssueProjectData | null) => void;
  onPrUpdated: (pr?: T.PullRequestRow) => void;
}

type PickerName = "reviewers" | "assignees" | "labels" | "projects" | "milestone" | "issues";

export function PrSidebar(props: SidebarProps) {
  const { repoPath, pr } = props;
  const data = useGithubData();
  const { navigateTo } = useGithubNav();
  const [open, setOpen] = useState<PickerName | null>(null);
  const [filter, setFilter] = useState("");
  const isOpen = isOpenState(pr.state);

  useEffect(() => {
    void data.fetchCollaborators();
    void data.fetchRepoLabels();
    void data.fetchMilestones();
    // Once when the sidebar appears; pickers fetch again as they open.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const openPicker = (name: PickerName) => {
    setFilter("");
    setOpen(name);
    if (name === "reviewers" || name === "assignees") void data.fetchCollaborators();
    if (name === "labels") void data.fetchRepoLabels();
    if (name === "milestone") void data.fetchMilestones();
    if (name === "issues" && data.issues.length === 0) void data.fetchIssues("open");
  };
  const close = () => setOpen(null);
  const f = filter.trim().toLowerCase();
  const avatarOf = (login: string) => data.collaborators.find((c) => c.login === login)?.avatarUrl ?? null;

  // ---- reviewers
  const reviews = visibleReviews(props.reviews);
  const requested = pr.requestedReviewers ?? [];
  const pickReviewer = async (login: string) => {
    try {
      await requestReviewer(repoPath, pr.number, login);
    } catch {
      return; // Reported by the request.
    }
    close();
    props.setReviews(await readReviews(repoPath, pr.number).catch(() => []));
    props.onPrUpdated();
  };
  const userMatches = (c: T.Collaborator) => !f || c.login.toLowerCase().includes(f) || (c.name ?? "").toLowerCase().includes(f);
  const userList = (exclude: string | null, checked: (login: string) => boolean, onPick: (c: T.Collaborator) => void) => {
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
  };

  // ---- assignees
  const assignees = pr.assignees ?? [];
  const setAssignees = async (next: T.UserRef[], failure: string) => {
    props.setOverlay((o) => ({ ...o, assignees: next }));
    try {
      await setPrAssignees(repoPath, pr.number, next.map((a) => a.login), failure);
      props.onPrUpdated();
    } catch {
      props.setOverlay(({ assignees: _dropped, ...rest }) => rest);
    }
  };
  const toggleAssignee = (c: T.Collaborator) => {
    const has = assignees.some((a) => a.login === c.login);
    const next = has ? assignees.filter((a) => a.login !== c.login) : [...assignees, { login: c.login, avatarUrl: c.avatarUrl }];
    void setAssignees(next, "Failed to update assignees");
  };

  // ---- labels
  const labels = pr.labels ?? [];
  const setLabels = async (next: T.PrLabel[], failure: string) => {
    props.setOverlay((o) => ({ ...o, labels: next }));
    try {
      await setPrLabels(repoPath, pr.number, next.map((l) => l.name), failure);
      props.onPrUpdated();
    } catch {
      props.setOverlay(({ labels: _dropped, ...rest }) => rest);
    }
  };
  const toggleLabel = (label: T.IssueLabel) => {
    const has = labels.some((l) => l.name === label.name);
    const next = has ? labels.filter((l) => l.name !== label.name) : [...labels, { name: label.name, color: safeLabelColor(label.color) }];
    void setLabels(next, "Failed to update labels");
  };

  // ---- projects
  const linkedItems = props.projectData?.linkedItems ?? [];
  const orgProjects = props.projectData?.orgProjects ?? [];
  const setLinkedItems = (items: T.ProjectItem[]) =>
    props.setProjectData({ orgProjects, linkedItems: items });
  const toggleProject = async (project: T.OrgProject) => {
    const before = linkedItems;
    const item = before.find((i) => i.projectId === project.id);
    if (item) {
      setLinkedItems(before.filter((i) => i !== item));
      try {
        await removeFromProject(repoPath, item, project.title);
      } catch {
        setLinkedItems(before);
      }
      return;
    }
    setLinkedItems([
      ...before,
      { itemId: `optimistic-${project.id}`, projectId: project.id, projectTitle: project.title, projectUrl: "", status: null },
    ]);
    try {
      props.setProjectData({ orgProjects, linkedItems: await addToProject(repoPath, pr.number, project) });
    } catch {
      setLinkedItems(before);
    }
  };
  const clearProjects = async () => {
    const before = linkedItems;
    setLinkedItems([]);
    close();
    try {
      await clearProjectItems(repoPath, before);
      props.onPrUpdated();
    } catch {
      setLinkedItems(before);
    }
  };

  // ---- milestone
  const chooseMilestone = async (m: T.IssueMilestone | null) => {
    props.setOverlay((o) => ({ ...o, milestone: m ? { number: m.number, title: m.title } : null }));
    close();
    try {
      await setPrMilestone(repoPath, pr.number, m ? m.number : null);
      props.onPrUpdated();
    } catch {
      props.setOverlay(({ milestone: _dropped, ...rest }) => rest);
    }
  };

  // ---- linked issues
  const baseBody = props.fullPr?.body ?? pr.body ?? "";
  const writeBody = async (body: string, linked: T.GithubIssue[], failure: string) => {
    const beforeLinked = props.linkedIssues;
    const beforePr = props.fullPr;
    props.setLinkedIssues(linked);
    props.setFullPr(beforePr ? { ...beforePr, body } : beforePr);
    try {
      await writePrBody(repoPath, pr.number, body, failure);
    } catch {
      props.setLinkedIssues(beforeLinked);
      props.setFullPr(beforePr);
    }
  };
  const toggleIssue = (issue: T.GithubIssue) => {
    const linked = props.linkedIssues.some((i) => i.number === issue.number);
    if (linked) {
      void writeBody(
        unlinkIssueBody(baseBody, issue.number),
        props.linkedIssues.filter((i) => i.number !== issue.number),
        "Failed to unlink issue",
      );
    } else {
      void writeBody(linkIssueBody(baseBody, issue.number), [...props.linkedIssues, issue], "Failed to link issue");
    }
  };

  const people = participants(pr.author?.login, props.reviews, props.issueComments, props.reviewComments);
  const milestone = pr.milestone ?? null;

  return (
    <aside className="flex w-60 shrink-0 flex-col gap-4 border-l border-border p-3 text-[12px]" aria-label="Pull request sidebar">
      <Section title="Reviewers" onEdit={isOpen ? () => openPicker("reviewers") : undefined}>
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
          <button type="button" className="text-left text-brand hover:underline" onClick={() => openPicker("reviewers")}>
            Request a reviewer
          </button>
        ) : (
          <Empty>No reviews</Empty>
        )}
        {open === "reviewers" && (
          <Picker placeholder="Filter users" filter={filter} onFilter={setFilter} onClose={close}>
            {userList(pr.author?.login ?? null, (login) => requested.some((r) => r.login === login), (c) => void pickReviewer(c.login))}
          </Picker>
        )}
      </Section>

      <Section title="Assignees" onEdit={() => openPicker("assignees")}>
        {assignees.length > 0 ? (
          assignees.map((a) => (
            <div key={a.login} className="flex items-center gap-1.5">
              <Avatar login={a.login} url={a.avatarUrl} /> {a.login}
            </div>
          ))
        ) : (
          <Empty>No one assigned</Empty>
        )}
        {open === "assignees" && (
          <Picker placeholder="Filter users" filter={filter} onFilter={setFilter} onClose={close}>
            {assignees.length > 0 && !f && (
              <PickerItem
                onClick={() => {
                  close();
                  void setAssignees([], "Failed to clear assignees");
                }}
              >
                Clear assignees
              </PickerItem>
            )}
            {userList(null, (login) => assignees.some((a) => a.login === login), toggleAssignee)}
          </Picker>
        )}
      </Section>

      <Section title="Labels" onEdit={() => openPicker("labels")}>
        {labels.length > 0 ? (
          <div className="flex flex-wrap gap-1">
            {labels.map((l) => (
              <LabelChip key={l.name} name={l.name} color={l.color} />
            ))}
          </div>
        ) : (
          <Empty>No labels</Empty>
        )}
        {open === "labels" && (
          <Picker placeholder="Filter labels" filter={filter} onFilter={setFilter} onClose={close}>
            {labels.length > 0 && !f && (
              <PickerItem
                onClick={() => {
                  close();
                  void setLabels([], "Failed to clear labels");
                }}
              >
                Clear labels
              </PickerItem>
            )}
            {(() => {
              if (data.repoLabels.length === 0) return <PickerNote>No labels found</PickerNote>;
              const shown = data.repoLabels.filter(
                (l) => !f || l.name.toLowerCase().includes(f) || (l.description ?? "").toLowerCase().includes(f),
              );
              if (shown.length === 0) return <PickerNote>No matching labels</PickerNote>;
              return shown.map((l) => (
                <PickerItem key={l.name} checked={labels.some((x) => x.name === l.name)} onClick={() => toggleLabel(l)}>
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

      <Section title="Projects" onEdit={() => openPicker("projects")}>
        <ProjectItemRows items={linkedItems} empty={<Empty>None yet</Empty>} error={props.projectsError} />
        {open === "projects" && (
          <Picker placeholder="Filter projects" filter={filter} onFilter={setFilter} onClose={close}>
            {linkedItems.length > 0 && !f && <PickerItem onClick={() => void clearProjects()}>Clear projects</PickerItem>}
            {(() => {
              if (props.projectsError) return <PickerError>{props.projectsError}</PickerError>;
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
                <PickerItem key={p.id} checked={linkedItems.some((i) => i.projectId === p.id)} onClick={() => void toggleProject(p)}>
                  {p.title}
                </PickerItem>
              ));
            })()}
          </Picker>
        )}
      </Section>

      <Section title="Milestone" onEdit={() => openPicker("milestone")}>
        {milestone ? <div>{milestone.title}</div> : <Empty>No milestone</Empty>}
        {open === "milestone" && (
          <Picker placeholder="Filter milestones" filter={filter} onFilter={setFilter} onClose={close}>
            {!f && (
              <PickerItem checked={!milestone} onClick={() => void chooseMilestone(null)}>
                Clear milestone
              </PickerItem>
            )}
            {(() => {
              if (data.milestones.length === 0) return <PickerNote>No milestones found</PickerNote>;
              const shown = data.milestones.filter((m) => !f || m.title.toLowerCase().includes(f));
              if (shown.length === 0) return <PickerNote>No matching milestones</PickerNote>;
              return shown.map((m) => (
                <PickerItem key={m.number} checked={milestone?.number === m.number} onClick={() => void chooseMilestone(m)}>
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

      <Section title="Development" onEdit={() => openPicker("issues")}>
        {props.linkedIssues.length > 0 ? (
          props.linkedIssues.map((issue) => (
            <div key={issue.number} className="flex items-center gap-1.5">
              <IssueIcon state={issue.state} />
              <button
                type="button"
                className="min-w-0 flex-1 truncate text-left hover:underline"
                onClick={() => navigateTo({ tab: "issues", issueNumber: issue.number })}
              >
                #{issue.number} {issue.title}
              </button>
              <span className="text-muted-foreground">{isOpenState(issue.state) ? "Open" : "Closed"}</span>
            </div>
          ))
        ) : (
          <Empty>No linked issues</Empty>
        )}
        {open === "issues" && (
          <Picker title="Link an issue from this repository" placeholder="Filter" filter={filter} onFilter={setFilter} onClose={close}>
            {data.issues.length === 0 && data.issuesLoading && <PickerNote> Loading…</PickerNote>}
            {props.linkedIssues.length > 0 && !f && (
              <PickerItem
                onClick={() => {
                  close();
                  void writeBody(clearLinkedIssuesBody(baseBody), [], "Failed to clear linked issues");
                }}
              >
                Clear linked issues
              </PickerItem>
            )}
            {(() => {
              const shown = data.issues.filter(
                (i) => !f || i.title.toLowerCase().includes(f) || String(i.number).includes(f.replace(/^#/, "")),
              );
              if (shown.length === 0 && !data.issuesLoading) return <PickerNote>No issues found</PickerNote>;
              return shown.map((i) => (
                <PickerItem key={i.number} checked={props.linkedIssues.some((l) => l.number === i.number)} onClick={() => toggleIssue(i)}>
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
    </aside>
  );
}

function Section({ title, onEdit, children }: { title: string; onEdit?: () => void; children: ReactNode }) {
  return (
    <section className="relative flex flex-col gap-1 border-b border-border pb-3" aria-label={title}>
      <div className="flex items-center justify-between font-medium text-muted-foreground">
        {title}
        {onEdit && (
          <button type="button" aria-label={`Edit ${title.toLowerCase()}`} className="rounded p-0.5 hover:bg-muted" onClick={onEdit}>
            <Pencil className="size-3" />
          </button>
        )}
      </div>
      {children}
    </section>
  );
}

function Empty({ children }: { children: ReactNode }) {
  return <div className="text-muted-foreground">{children}</div>;
}

export function Avatar({ login, url, size = "sm" }: { login: string; url?: string | null; size?: "sm" | "md" }) {
  const cls = size === "sm" ? "size-4" : "size-6";
  if (url && isOpenableUrl(url)) return <img src={url} alt="" title={login} className={cn(cls, "rounded-full")} />;
  return (
    <span title={login} className={cn(cls, "inline-flex items-center justify-center rounded-full bg-muted text-[9px] font-semibold")}>
      {login.charAt(0).toUpperCase()}
    </span>
  );
}

export function LabelChip({ name, color }: { name: string; color: string }) {
  const c = safeLabelColor(color);
  return (
    <span
      className="rounded-full border px-2 py-px text-[11px]"
      style={{ backgroundColor: `#${c}20`, color: `#${c}`, borderColor: `#${c}40` }}
    >
      {name}
    </span>
  );
}

export function ReviewIcon({ state }: { state: string }) {
  switch (state) {
    case "APPROVED":
      return <CheckCircle2 className="size-3.5 text-green-500" />;
    case "CHANGES_REQUESTED":
      return <XCircle className="size-3.5 text-red-500" />;
    case "COMMENTED":
      return <MessageSquare className="size-3.5 text-blue-500" />;
    default:
      return <MinusCircle className="size-3.5 text-muted-foreground" />;
  }
}

function IssueIcon({ state }: { state: string }) {
  return <CircleDot className={cn("size-3.5", isOpenState(state) ? "text-green-500" : "text-purple-500")} />;
}

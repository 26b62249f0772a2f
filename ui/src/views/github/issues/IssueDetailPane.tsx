// One issue: its description and comments, the header's edit/branch/close actions, and the side
// panel whose changes show at once (an override) and are undone when GitHub refuses them.

import { ArrowLeft, CheckCircle2, CircleDot, ExternalLink, GitMerge, GitPullRequest, GitPullRequestClosed, GitPullRequestDraft } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button } from "@/components/ui/button";
import {
  addIssueToProject,
  commentOnIssue,
  createBranchFromIssue,
  readIssue,
  readIssueComments,
  readIssueProjects,
  readIssueRelations,
  readIssueTypes,
  removeIssueFromProject,
  setIssueType,
  updateIssue,
  useAuthenticatedUser,
  type IssueChange,
  type IssueRelations,
} from "@/data/issues";
import { errorMessage, notifySuccess, reportError } from "@/lib/errors";
import { openUrl } from "@/lib/ipc";
import type * as T from "@/lib/types";
import { cn } from "@/lib/utils";
import { useGithubData, useGithubNav } from "../data/context";
import { isWebUrl } from "../links";
import { MarkdownEditor, MarkdownRenderer } from "../markdown/Markdown";
import { IssueBranchButton } from "./IssueBranchButton";
import { when } from "./IssueListPane";
import { Empty, IssueSidePanel, Section } from "./IssueSidePanel";
import { isOpen, relationships, toggled, type PrTone } from "./issueRules";

export interface IssueDetailPaneProps {
  repoPath: string;
  issue: T.GithubIssue;
  onBack: () => void;
  /** A change landed (with GitHub's answer when there is one). */
  onIssueChanged: (issue?: T.GithubIssue | null) => void;
}

type Override = Partial<Pick<T.GithubIssue, "assignees" | "labels" | "milestone" | "issueType">>;

const openExternal = (url: string | null | undefined) => {
  if (isWebUrl(url)) void openUrl(url).catch(() => {});
};

const noop = () => {};

export function IssueDetailPane({ repoPath, issue: given, onBack, onIssueChanged }: IssueDetailPaneProps) {
  const data = useGithubData();
  const { navigateTo } = useGithubNav();
  const archived = data.repoSettings?.archived === true;
  const [override, setOverride] = useState<Override>({});
  const issue: T.GithubIssue = { ...given, ...override };
  const number = issue.number;
  const open = isOpen(issue);

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // ---- loading
  const [comments, setComments] = useState<T.IssueComment[] | null>(null);
  const readComments = () => readIssueComments(repoPath, number);
  const loadComments = async () => {
    try {
      const list = await readComments();
      if (live.current) setComments(list);
    } catch (error) {
      reportError("Failed to load comments", error);
    }
  };
  useEffect(() => {
    readComments().then(
      (list) => live.current && setComments(list),
      (error: unknown) => {
        if (live.current) setComments([]);
        reportError("Failed to load comments", error);
      },
    );
    // Once per issue (the pane is made again for another one).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const login = useAuthenticatedUser(repoPath);
  const [types, setTypes] = useState<T.IssueType[]>([]);
  const [typesLoaded, setTypesLoaded] = useState(false);
  const [typesLoading, setTypesLoading] = useState(false);
  useEffect(() => {
    readIssueTypes(repoPath).then(
      (list) => {
        if (!live.current) return;
        setTypes(list);
        setTypesLoaded(true);
      },
      noop,
    );
    void data.fetchMilestones();
    void data.fetchCollaborators();
    // Once per repository (the pane is made again for another one).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [repoPath]);

  const [rel, setRel] = useState<IssueRelations | null>(null);
  const [projects, setProjects] = useState<T.IssueProjectData | null>(null);
  const [projectsLoaded, setProjectsLoaded] = useState(false);
  // Why the projects could not be read: shown in their place, never as "none".
  const [projectsError, setProjectsError] = useState<string | null>(null);
  const readProjects = () => readIssueProjects(repoPath, number);
  const loadProjects = async () => {
    try {
      const answer = await readProjects();
      if (!live.current) return;
      setProjects(answer);
      setProjectsError(null);
    } catch {
      // The section keeps what it showed (or the reason it has none).
    }
  };
  useEffect(() => {
    void (async () => {
      const relations = await readIssueRelations(repoPath, number);
      if (!live.current) return;
      setRel(relations);
      const answer = await readProjects().catch((error: unknown) => {
        if (live.current) setProjectsError(errorMessage(error));
        return null;
      });
      if (!live.current) return;
      if (answer) setProjects(answer);
      setProjectsLoaded(true);
    })();
    // Once per issue.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- side-panel changes: shown at once, undone on failure (which the write reports)
  const edit = async (change: Override, fields: Pick<IssueChange, "assignees" | "labels" | "milestone" | "clearMilestone">, failure: string, success?: string) => {
    const before = override;
    setOverride((o) => ({ ...o, ...change }));
    try {
      const answer = await updateIssue(repoPath, number, fields, failure);
      if (success) notifySuccess(success);
      onIssueChanged(answer);
    } catch {
      if (live.current) setOverride(before);
    }
  };
  const avatarOf = (l: string) => data.collaborators.find((c) => c.login === l)?.avatarUrl ?? "";
  const logins = (list: T.UserRef[]) => list.map((a) => a.login);

  const assignToMe = () => {
    if (!login) return;
    const next = [...issue.assignees, { login, avatarUrl: avatarOf(login) }];
    void edit({ assignees: next }, { assignees: logins(next) }, "Failed to assign", "Assigned to you");
  };
  const toggleAssignee = (c: T.Collaborator) => {
    const had = issue.assignees.some((a) => a.login === c.login);
    const next = toggled(issue.assignees, { login: c.login, avatarUrl: c.avatarUrl }, (a) => a.login);
    void edit({ assignees: next }, { assignees: logins(next) }, "Failed to update assignees", had ? `Unassigned ${c.login}` : `Assigned ${c.login}`);
  };
  const toggleLabel = (label: T.IssueLabel) => {
    const known = data.repoLabels.find((l) => l.name === label.name);
    const item = { name: label.name, color: known?.color ?? "888888", description: known?.description ?? null };
    const next = toggled(issue.labels, item, (l) => l.name);
    void edit({ labels: next }, { labels: next.map((l) => l.name) }, "Failed to update labels");
  };
  const chooseMilestone = (m: T.IssueMilestone | null) => {
    // A null milestone means "leave it" to the command; removing it has to be said outright.
    void edit(
      { milestone: m ? { number: m.number, title: m.title, state: m.state, dueOn: m.dueOn, openIssues: m.openIssues, closedIssues: m.closedIssues } : null },
      m ? { milestone: m.number } : { clearMilestone: true },
      "Failed to update milestone",
    );
  };
  const chooseType = async (t: T.IssueType | null) => {
    const before = override;
    setOverride((o) => ({ ...o, issueType: t ? { id: t.id, name: t.name, color: t.color } : null }));
    try {
      const answer = await setIssueType(repoPath, number, t ? t.name : null, "Failed to set type");
      onIssueChanged(answer);
    } catch {
      if (live.current) setOverride(before);
    }
  };
  const ensureTypes = async () => {
    if (typesLoaded) return;
    setTypesLoading(true);
    try {
      const list = await readIssueTypes(repoPath);
      if (live.current) setTypes(list);
    } catch (error) {
      reportError("Failed to load issue types", error);
    } finally {
      if (live.current) {
        setTypesLoaded(true);
        setTypesLoading(false);
      }
    }
  };

  const items = projects?.linkedItems ?? [];
  const orgProjects = projects?.orgProjects ?? [];
  const setItems = (next: T.ProjectItem[]) => setProjects((p) => ({ orgProjects: p?.orgProjects ?? [], linkedItems: next }));
  const toggleProject = async (project: T.OrgProject) => {
    const before = items;
    const item = before.find((i) => i.projectId === project.id);
    try {
      if (item) {
        setItems(before.filter((i) => i !== item));
        await removeIssueFromProject(repoPath, item, "Failed to update project");
        notifySuccess(`Removed from ${project.title}`);
      } else {
        setItems([...before, { itemId: `optimistic-${project.id}`, projectId: project.id, projectTitle: project.title, projectUrl: project.url, status: null }]);
        await addIssueToProject(repoPath, number, project.id, "Failed to update project");
        notifySuccess(`Added to ${project.title}`);
      }
      await loadProjects();
    } catch {
      if (live.current) setItems(before);
    }
  };
  const clearProjects = async () => {
    const before = items;
    setItems([]);
    try {
      for (const item of before) await removeIssueFromProject(repoPath, item, "Failed to clear projects");
      await loadProjects();
    } catch {
      if (live.current) setItems(before);
    }
  };

  // ---- header actions
  const [editing, setEditing] = useState(false);
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [saving, setSaving] = useState(false);
  const [branching, setBranching] = useState(false);
  const [closing, setClosing] = useState(false);

  const save = async () => {
    setSaving(true);
    try {
      const answer = await updateIssue(repoPath, number, { title: title.trim() || null, body }, "Failed to update issue");
      notifySuccess("Issue updated");
      if (live.current) setEditing(false);
      onIssueChanged(answer);
    } catch {
      // Reported by the write; the editor stays open with the text.
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const createBranch = async (startPoint: string | null) => {
    setBranching(true);
    try {
      const branch = await createBranchFromIssue(repoPath, issue, startPoint, "Failed to create branch");
      notifySuccess("Branch created", `Switched to ${branch}`);
      // The issue is now assigned to the user.
      const fresh = await readIssue(repoPath, number).catch(() => null);
      onIssueChanged(fresh);
    } catch {
      // Reported by the write.
    } finally {
      if (live.current) setBranching(false);
    }
  };

  const setState = async () => {
    const next = open ? "closed" : "open";
    setClosing(true);
    try {
      const answer = await updateIssue(repoPath, number, { state: next }, "Failed to update issue");
      notifySuccess(`Issue ${open ? "closed" : "reopened"}`);
      onIssueChanged(answer);
      onBack();
    } catch {
      if (live.current) setClosing(false);
    }
  };

  // ---- comments
  const [comment, setComment] = useState("");
  const [posting, setPosting] = useState(false);
  const submitComment = async () => {
    const text = comment;
    if (!text.trim() || posting) return;
    setPosting(true);
    try {
      await commentOnIssue(repoPath, number, text, "Failed to add comment");
      if (live.current) setComment("");
      await loadComments();
    } catch {
      // Reported by the write; the text stays for another try.
    } finally {
      if (live.current) setPosting(false);
    }
  };
  const onCommentKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void submitComment();
    }
  };
  const growArea = (el: HTMLTextAreaElement | null) => {
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, 120)}px`;
  };

  const onRefClick = (n: number) => navigateTo({ tab: "issues", issueNumber: n });
  const relations = rel ? relationships(rel.parent, rel.subs, rel.prs, issue.subIssuesSummary) : null;

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="issue-detail">
      <div className="flex items-center gap-2 border-b border-border px-3 py-2">
        <Button variant="ghost" size="sm" className="h-7 text-[12px]" onClick={onBack}>
          <ArrowLeft className="size-3.5" />
          Back
        </Button>
        <span
          data-testid="issue-state-badge"
          className={cn("flex items-center gap-1 rounded-full px-2 py-0.5 text-[11px] font-medium text-white", open ? "bg-green-600" : "bg-purple-500")}
        >
          {open ? <CircleDot className="size-3" /> : <CheckCircle2 className="size-3" />}
          {open ? "Open" : "Closed"}
        </span>
        <div className="flex-1" />
        {editing ? (
          <>
            <Button variant="outline" size="sm" className="h-7 text-[12px]" onClick={() => setEditing(false)}>
              Cancel
            </Button>
            <Button size="sm" className="h-7 text-[12px]" disabled={saving || !title.trim()} onClick={() => void save()}>
              Save
            </Button>
          </>
        ) : (
          <Button
            variant="outline"
            size="sm"
            className="h-7 text-[12px]"
            onClick={() => {
              setTitle(issue.title);
              setBody(issue.body ?? "");
              setEditing(true);
            }}
          >
            Edit
          </Button>
        )}
        <IssueBranchButton repoPath={repoPath} busy={branching} onCreate={(start) => void createBranch(start)} />
        <Button
          variant="outline"
          size="sm"
          className={cn("h-7 text-[12px]", open ? "text-red-600" : "text-green-600")}
          disabled={closing || archived}
          onClick={() => void setState()}
        >
          {open ? "Close issue" : "Reopen issue"}
        </Button>
        <Button variant="ghost" size="sm" className="h-7 px-2" title="View on GitHub" aria-label="View on GitHub" onClick={() => openExternal(issue.htmlUrl)}>
          <ExternalLink className="size-3.5" />
        </Button>
      </div>
      <div className="flex min-h-0 flex-1">
        <div className="min-w-0 flex-1 overflow-y-auto p-4">
          <div className="flex items-baseline gap-2">
            {editing ? (
              <input autoFocus className="h-8 flex-1 rounded-md border border-border bg-background px-2 text-[16px] font-semibold outline-none" value={title} onChange={(e) => setTitle(e.target.value)} aria-label="Title" />
            ) : (
              <h2 className="text-[18px] font-semibold">{issue.title}</h2>
            )}
            <span className="text-[16px] text-muted-foreground">#{issue.number}</span>
          </div>
          <div className="mt-1 text-[12px] text-muted-foreground">
            opened {when(issue.createdAt)} by {issue.author?.login ?? "unknown"}
            {!open && ` · closed ${when(issue.closedAt)}`}
          </div>
          <div className="mt-4">
            {editing ? (
              <MarkdownEditor value={body} onChange={setBody} placeholder="Describe the issue..." minHeight={300} />
            ) : issue.body ? (
              <div className="rounded-md border border-border p-3">
                <MarkdownRenderer body={issue.body} onBodyChange={noop} onRefClick={onRefClick} />
              </div>
            ) : (
              <div className="italic text-muted-foreground">No description provided.</div>
            )}
          </div>
          <h3 className="mb-2 mt-6 text-[13px] font-semibold">Comments ({comments?.length ?? issue.comments})</h3>
          {comments === null ? (
            <div className="text-[12px] text-muted-foreground">Loading comments...</div>
          ) : comments.length === 0 ? (
            <div className="text-[12px] text-muted-foreground">No comments yet.</div>
          ) : (
            <div className="flex flex-col gap-2">
              {comments.map((c) => (
                <div key={c.id} className="rounded-md border border-border" data-testid="issue-comment">
                  <div className="border-b border-border bg-muted/40 px-3 py-1 text-[12px]">
                    <span className="font-semibold">{c.user?.login ?? "unknown"}</span> <span className="text-muted-foreground">{when(c.createdAt)}</span>
                  </div>
                  <div className="px-3 py-2">
                    <MarkdownRenderer body={c.body ?? ""} onBodyChange={noop} onRefClick={onRefClick} />
                  </div>
                </div>
              ))}
            </div>
          )}
          <div className="mt-4 flex items-end gap-2">
            <textarea
              ref={growArea}
              rows={1}
              className="min-h-[32px] flex-1 resize-none rounded-md border border-border bg-background px-2 py-1.5 text-[12px] outline-none focus:ring-1 focus:ring-ring"
              placeholder="Add a comment... (Enter to submit, Shift+Enter for newline)"
              value={comment}
              onChange={(e) => {
                setComment(e.target.value);
                growArea(e.target);
              }}
              onKeyDown={onCommentKey}
            />
            <Button size="sm" className="h-8 text-[12px]" disabled={!comment.trim() || posting || archived} onClick={() => void submitComment()}>
              Comment
            </Button>
          </div>
        </div>
        <IssueSidePanel
          login={login}
          assignees={issue.assignees}
          onAssignToMe={assignToMe}
          onClearAssignees={() => void edit({ assignees: [] }, { assignees: [] }, "Failed to clear assignees")}
          onToggleAssignee={toggleAssignee}
          labels={issue.labels}
          onClearLabels={() => void edit({ labels: [] }, { labels: [] }, "Failed to clear labels")}
          onToggleLabel={toggleLabel}
          type={issue.issueType ? { name: issue.issueType.name, color: issue.issueType.color } : null}
          types={types}
          typesLoaded={typesLoaded}
          typesLoading={typesLoading}
          ensureTypes={ensureTypes}
          onChooseType={(t) => void chooseType(t)}
          projectItems={projectsLoaded ? items : null}
          orgProjects={orgProjects}
          projectsError={projectsError}
          ensureProjects={projectsError ? loadProjects : undefined}
          onClearProjects={() => void clearProjects()}
          onToggleProject={(p) => void toggleProject(p)}
          milestone={issue.milestone}
          onChooseMilestone={chooseMilestone}
        >
          <Section title="Relationships">
            {!relations ? (
              <Empty>Loading...</Empty>
            ) : relations.empty ? (
              <Empty>No relationships</Empty>
            ) : (
              <div className="flex flex-col gap-2">
                {relations.parent && (
                  <div>
                    <div className="text-muted-foreground">Parent</div>
                    <button type="button" className="truncate text-left hover:underline" onClick={() => openExternal(relations.parent?.htmlUrl)}>
                      #{relations.parent.number} {relations.parent.title}
                    </button>
                  </div>
                )}
                {relations.subIssues.length > 0 && (
                  <div>
                    <div className="text-muted-foreground">Sub-issues {relations.subSummary}</div>
                    {relations.subIssues.map(({ ref, open: subOpen }) => (
                      <button type="button" key={ref.number} className="flex w-full items-center gap-1.5 text-left hover:underline" onClick={() => openExternal(ref.htmlUrl)}>
                        {subOpen ? <CircleDot className="size-3.5 shrink-0 text-green-600" /> : <CheckCircle2 className="size-3.5 shrink-0 text-purple-500" />}
                        <span className="text-muted-foreground">#{ref.number}</span>
                        <span className="truncate">{ref.title}</span>
                      </button>
                    ))}
                  </div>
                )}
                {relations.prs.length > 0 && (
                  <div>
                    <div className="text-muted-foreground">Pull Requests</div>
                    {relations.prs.map(({ pr, tone, draftBadge }) => (
                      <button type="button" key={pr.number} className="flex w-full items-center gap-1.5 text-left hover:underline" onClick={() => navigateTo({ tab: "prs", prNumber: pr.number })}>
                        <PrIcon tone={tone} />
                        <span className="text-muted-foreground">#{pr.number}</span>
                        <span className="truncate">{pr.title}</span>
                        {draftBadge && <span className="rounded bg-muted px-1 text-[10px]">Draft</span>}
                      </button>
                    ))}
                  </div>
                )}
              </div>
            )}
          </Section>
        </IssueSidePanel>
      </div>
    </div>
  );
}

function PrIcon({ tone }: { tone: PrTone }) {
  if (tone === "merged") return <GitMerge className="size-3.5 shrink-0 text-purple-500" />;
  if (tone === "closed") return <GitPullRequestClosed className="size-3.5 shrink-0 text-red-500" />;
  if (tone === "draft") return <GitPullRequestDraft className="size-3.5 shrink-0 text-muted-foreground" />;
  return <GitPullRequest className="size-3.5 shrink-0 text-green-600" />;
}

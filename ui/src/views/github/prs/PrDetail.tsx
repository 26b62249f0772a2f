// One pull request: its actions (merge, auto-merge, ready, close, reopen, delete the branch), its
// title, statistics and mergeability, CI checks, description, activity with a comment box, and a
// sidebar of reviewers, assignees, labels, projects, milestone and linked issues.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  AlertTriangle,
  ArrowLeft,
  Check,
  ChevronDown,
  ExternalLink,
  GitMerge,
  Loader2,
  Pencil,
  X,
} from "lucide-react";
import { errorMessage, reportError } from "@/lib/errors";
import {
  closePr,
  deleteHeadBranch,
  disableAutoMerge,
  enableAutoMerge,
  headBranchExists,
  markPrReady,
  mergePr,
  postPrComment,
  readIssueComments,
  readPrDetail,
  readProjectData,
  renamePr,
  reopenPr,
} from "@/data/prDetail";
import { openUrl } from "@/lib/ipc";
import { relativeTime } from "@/lib/relativeTime";
import type { PullRequestRow } from "@/lib/types";
import type * as T from "@/lib/types";
import { cn } from "@/lib/utils";
import { useGithubData, useGithubNav } from "../data/context";
import { MarkdownRenderer } from "../markdown/Markdown";
import { CiChecksBox } from "./detail/ChecksBox";
import { Avatar, PrSidebar, ReviewIcon, type Overlay } from "./detail/Sidebar";
import {
  activityCount,
  conversation,
  allowedMergeMethods,
  autoMergeFailure,
  defaultCommitText,
  detailActions,
  hunkTail,
  isOpenableUrl,
  MERGE_METHODS,
  mergeBanner,
  mergeButtonLook,
  methodLabel,
  openDuration,
  prStateBadge,
  reviewStateText,
  shouldPoll,
  visibleReviews,
  waitingOnGithub,
  type MergeMethod,
} from "./detail/rules";

export interface PrDetailProps {
  pr: PullRequestRow;
  repoPath: string;
  onBack: () => void;
  /** The changed pull request; nothing asks the list to reload and select it again. */
  onPrUpdated: (pr?: PullRequestRow) => void;
}

const POLL_MS = 10_000;
const noop = () => {};

/** The input with the lists GitHub may leave out read as empty. */
function normalised(pr: PullRequestRow): PullRequestRow {
  return {
    ...pr,
    assignees: pr.assignees ?? [],
    requestedReviewers: pr.requestedReviewers ?? [],
    milestone: pr.milestone ?? null,
    mergeable: pr.mergeable ?? null,
    mergeableState: pr.mergeableState ?? null,
  };
}

function when(iso: string | null | undefined): string {
  return iso ? relativeTime(Date.parse(iso)) : "";
}

/** Another pull request starts afresh: no overlay, parts or flags of the last one. */
export function PrDetail(props: PrDetailProps) {
  return <PrDetailShown key={`${props.repoPath}#${props.pr.number}`} {...props} />;
}

/** The clock the relative texts read, moved on every minute. */
function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(id);
  }, []);
  return now;
}

function PrDetailShown({ pr: input, repoPath, onBack, onPrUpdated }: PrDetailProps) {
  const now = useMinuteClock();
  const data = useGithubData();
  const { navigateTo } = useGithubNav();
  const settings = data.repoSettings;
  const archived = settings?.archived ?? false;

  const [overlay, setOverlay] = useState<Overlay>({});
  const [fullPr, setFullPr] = useState<PullRequestRow | null>(null);
  const [ci, setCi] = useState<T.CiStatus | null>(null);
  const [reviews, setReviews] = useState<T.PrReview[]>([]);
  const [issueComments, setIssueComments] = useState<T.PrIssueComment[]>([]);
  const [reviewComments, setReviewComments] = useState<T.PrReviewComment[]>([]);
  const [linkedIssues, setLinkedIssues] = useState<T.GithubIssue[]>([]);
  const [projectData, setProjectData] = useState<T.IssueProjectData | null>(null);
  const [projectsError, setProjectsError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [branchExists, setBranchExists] = useState(true);

  const [method, setMethod] = useState<MergeMethod>("merge");
  const [menuOpen, setMenuOpen] = useState(false);
  const [commitTitle, setCommitTitle] = useState("");
  const [commitMessage, setCommitMessage] = useState("");
  const [commitBoxOpen, setCommitBoxOpen] = useState(false);
  const [editingTitle, setEditingTitle] = useState(false);
  const [titleText, setTitleText] = useState("");
  const [savingTitle, setSavingTitle] = useState(false);
  const [merging, setMerging] = useState(false);
  const [autoBusy, setAutoBusy] = useState(false);
  const [stateBusy, setStateBusy] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [comment, setComment] = useState("");
  const [posting, setPosting] = useState(false);

  const pr = useMemo(() => ({ ...normalised(input), ...overlay }), [input, overlay]);
  const number = input.number;
  const headRef = input.headRefName;
  // The full record knows mergeability, auto-merge and the reviewers the list does not.
  const record = fullPr ?? pr;

  const applyDetail = useCallback((d: T.PrDetail) => {
    setFullPr(d.pr);
    setCi(d.ci);
    setReviews(d.reviews ?? []);
    setIssueComments(d.issueComments ?? []);
    setReviewComments(d.reviewComments ?? []);
    setLinkedIssues(d.linkedIssues ?? []);
  }, []);

  useEffect(() => {
    let live = true;
    readPrDetail(repoPath, number, headRef)
      .then((d) => {
        if (!live) return;
        applyDetail(d);
        if (prStateBadge(d.pr) === "Merged") {
          headBranchExists(repoPath, headRef)
            .then((exists) => live && setBranchExists(exists))
            .catch(() => live && setBranchExists(false));
        }
      })
      .catch(() => {})
      .finally(() => live && setLoading(false));
    readProjectData(repoPath, number)
      .then((p) => {
        if (!live) return;
        setProjectData(p);
        setProjectsError(null);
      })
      // Read as "no projects", a failure would hide the pull request's projects behind a wrong word.
      .catch((error: unknown) => live && setProjectsError(errorMessage(error)));
    return () => {
      live = false;
    };
  }, [repoPath, number, headRef, applyDetail]);

  // GitHub computes mergeability and runs checks in its own time: ask again until it settles.
  const polling = shouldPoll(fullPr, ci);
  const waiting = waitingOnGithub(fullPr, ci);
  const wasWaiting = useRef(false);
  useEffect(() => {
    if (!polling) return;
    const id = setInterval(() => {
      readPrDetail(repoPath, number, headRef).then(applyDetail).catch(() => {});
    }, POLL_MS);
    return () => clearInterval(id);
  }, [polling, repoPath, number, headRef, applyDetail]);
  useEffect(() => {
    if (waiting) {
      wasWaiting.current = true;
    } else if (wasWaiting.current) {
      wasWaiting.current = false;
      readPrDetail(repoPath, number, headRef).then(applyDetail).catch(() => {});
    }
  }, [waiting, repoPath, number, headRef, applyDetail]);

  // Merge method and its commit text.
  const methods = allowedMergeMethods(settings);
  const chosen: MergeMethod = methods.includes(method) ? method : methods[0];
  const fillDefaults = useCallback(
    (m: MergeMethod) => {
      const d = defaultCommitText(m, settings ? record : null, settings);
      setCommitTitle(d.title);
      setCommitMessage(d.message);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [settings, record.title, record.number, record.body, record.headRefName],
  );
  const defaultsFor = useRef<string | null>(null);
  useEffect(() => {
    // Filled when the detail opens (once the settings are known) and on every change of method.
    const key = `${number}:${chosen}:${settings ? 1 : 0}:${fullPr ? 1 : 0}`;
    if (defaultsFor.current === key) return;
    defaultsFor.current = key;
    fillDefaults(chosen);
  }, [number, chosen, settings, fullPr, fillDefaults]);
  const chooseMethod = (m: MergeMethod) => {
    setMethod(m);
    setMenuOpen(false);
    setCommitBoxOpen(false);
  };

  const badge = prStateBadge(record);
  const actions = detailActions(record, {
    methods,
    method: chosen,
    allowAutoMerge: settings?.allowAutoMerge ?? false,
    branchExists,
    archived,
  });
  const look = mergeButtonLook(record, ci?.state, chosen);

  const merge = async () => {
    setMerging(true);
    try {
      const rebase = chosen === "rebase";
      const t = commitTitle.trim();
      const m = commitMessage.trim();
      const outcome = await mergePr(repoPath, {
        prNumber: number,
        method: chosen,
        commitTitle: rebase || !t ? null : t,
        commitMessage: rebase || !m ? null : m,
      });
      if (outcome.mergeResult.merged) {
        setFullPr(outcome.pr);
        onPrUpdated(outcome.pr);
        setBranchExists(!(settings?.deleteBranchOnMerge ?? false));
      }
    } catch {
      // Reported by the merge.
    } finally {
      setMerging(false);
    }
  };

  const deleteBranch = async () => {
    setDeleting(true);
    try {
      await deleteHeadBranch(repoPath, headRef);
      setBranchExists(false);
    } catch {
      // Reported by the deletion.
    } finally {
      setDeleting(false);
    }
  };

  const toggleAutoMerge = async () => {
    setAutoBusy(true);
    try {
      if (record.autoMerge) {
        try {
          const changed = await disableAutoMerge(repoPath, number);
          onPrUpdated(changed);
          setFullPr(changed);
        } catch {
          // Reported by the change.
        }
      } else {
        try {
          const changed = await enableAutoMerge(repoPath, number, chosen);
          onPrUpdated(changed);
          setFullPr(changed);
        } catch (error) {
          const failure = autoMergeFailure(errorMessage(error));
          if (failure.detail) reportError(failure.title, failure.detail);
          else reportError(failure.title, error);
        }
      }
    } finally {
      setAutoBusy(false);
    }
  };

  const changeState = async (change: (repoPath: string, prNumber: number) => Promise<PullRequestRow>) => {
    setStateBusy(true);
    try {
      const changed = await change(repoPath, number);
      setFullPr(changed);
      onPrUpdated(changed);
    } catch {
      // Reported by the change.
    } finally {
      setStateBusy(false);
    }
  };

  const saveTitle = async () => {
    const next = titleText.trim();
    if (!next) return;
    if (next === pr.title) {
      setEditingTitle(false);
      return;
    }
    setSavingTitle(true);
    setOverlay((o) => ({ ...o, title: next }));
    try {
      await renamePr(repoPath, number, next);
      setEditingTitle(false);
      onPrUpdated({ ...pr, title: next });
    } catch {
      setOverlay(({ title: _dropped, ...rest }) => rest);
    } finally {
      setSavingTitle(false);
    }
  };

  const postComment = async () => {
    const body = comment;
    if (!body.trim()) return;
    setPosting(true);
    try {
      await postPrComment(repoPath, number, body);
      setComment("");
      setIssueComments(await readIssueComments(repoPath, number).catch(() => []));
    } catch {
      // Reported by the post.
    } finally {
      setPosting(false);
    }
  };

  const openRef = (issueNumber: number) => navigateTo({ tab: "issues", issueNumber });

  const additions = fullPr?.additions ?? pr.additions;
  const deletions = fullPr?.deletions ?? pr.deletions;
  const files = fullPr?.changedFiles ?? pr.changedFiles;
  const shownReviews = visibleReviews(reviews);
  const nothing = shownReviews.length === 0 && issueComments.length === 0 && reviewComments.length === 0;
  const banner = badge === "Open" || badge === "Draft" ? (fullPr ? mergeBanner(fullPr) : null) : null;

  return (
    <div className="flex h-full min-h-0" data-testid="pr-detail">
      <div className="flex min-w-0 flex-1 flex-col overflow-y-auto">
        {/* Header actions */}
        <div className="flex flex-wrap items-center gap-2 border-b border-border px-4 py-2 text-[12px]">
          <button type="button" className="inline-flex items-center gap-1 rounded px-2 py-1 hover:bg-muted" onClick={onBack}>
            <ArrowLeft className="size-3.5" /> Back
          </button>
          <div className="flex-1" />
          {actions.merge && (
            <div className="relative flex">
              <button
                type="button"
                title={look.tooltip ?? undefined}
                disabled={look.blocked || merging || archived}
                onClick={() => void merge()}
                className={cn(
                  "inline-flex items-center gap-1.5 rounded-l px-3 py-1 font-medium text-white disabled:cursor-not-allowed",
                  !actions.methodMenu && "rounded-r",
                  look.tone === "conflict" && "bg-red-600/50",
                  (look.tone === "checking" || look.tone === "pending" || look.tone === "failing") && "bg-amber-600",
                  look.tone === "ready" && "bg-green-600 hover:bg-green-700",
                  (merging || archived) && "opacity-60",
                )}
              >
                {merging || look.tone === "checking" || look.tone === "pending" ? (
                  <Loader2 className="size-3.5 animate-spin" />
                ) : look.tone === "failing" ? (
                  <AlertTriangle className="size-3.5" />
                ) : (
                  <GitMerge className="size-3.5" />
                )}
                {look.label}
              </button>
              {actions.methodMenu && (
                <MethodMenu
                  open={menuOpen}
                  setOpen={setMenuOpen}
                  methods={methods}
                  chosen={chosen}
                  disabled={look.tone === "conflict"}
                  onChoose={chooseMethod}
                  tone={look.tone}
                />
              )}
            </div>
          )}
          {actions.deleteBranch && (
            <button
              type="button"
              disabled={deleting}
              className="rounded border border-border px-2 py-1 hover:bg-muted disabled:opacity-50"
              onClick={() => void deleteBranch()}
            >
              Delete branch
            </button>
          )}
          {actions.branchDeleted && (
            <span className="rounded bg-muted px-2 py-0.5 text-muted-foreground">Branch deleted</span>
          )}
          {actions.autoMerge && (
            <button
              type="button"
              disabled={autoBusy || archived}
              title={
                record.autoMerge
                  ? `Auto-merge enabled (${record.autoMerge.mergeMethod}) by ${record.autoMerge.enabledBy}. Click to disable.`
                  : `Auto-merge via ${chosen} when all checks pass`
              }
              className={cn(
                "rounded border px-2 py-1 disabled:opacity-50",
                record.autoMerge ? "border-green-600 text-green-600" : "border-border hover:bg-muted",
              )}
              onClick={() => void toggleAutoMerge()}
            >
              {record.autoMerge ? "Auto-merge on" : "Enable auto-merge"}
            </button>
          )}
          {actions.ready && (
            <button
              type="button"
              disabled={stateBusy || archived}
              className="rounded border border-border px-2 py-1 hover:bg-muted disabled:opacity-50"
              onClick={() =>
                void changeState(markPrReady)
              }
            >
              Ready for review
            </button>
          )}
          {actions.close && (
            <button
              type="button"
              disabled={stateBusy || archived}
              className="rounded border border-border px-2 py-1 hover:bg-muted disabled:opacity-50"
              onClick={() =>
                void changeState(closePr)
              }
            >
              Close PR
            </button>
          )}
          {actions.reopen && (
            <button
              type="button"
              disabled={stateBusy || archived}
              className="rounded border border-border px-2 py-1 hover:bg-muted disabled:opacity-50"
              onClick={() =>
                void changeState(reopenPr)
              }
            >
              Reopen PR
            </button>
          )}
          {isOpenableUrl(record.url) && (
            <button
              type="button"
              className="inline-flex items-center gap-1 rounded px-2 py-1 hover:bg-muted"
              onClick={() => void openUrl(record.url).catch(() => {})}
            >
              <ExternalLink className="size-3.5" /> View on GitHub
            </button>
          )}
          <span
            data-testid="pr-state-badge"
            className={cn(
              "rounded-full px-2 py-0.5 text-[11px] font-medium text-white",
              badge === "Open" ? "bg-green-600" : badge === "Merged" ? "bg-purple-600" : badge === "Draft" ? "bg-zinc-500" : "bg-red-600",
            )}
          >
            {badge}
          </span>
        </div>

        <div className="flex flex-col gap-4 px-4 py-3">
          {/* Commit message box */}
          {actions.commitBox && (
            <div className="rounded-md border border-border text-[12px]">
              <button
                type="button"
                className="flex w-full items-center gap-1 px-3 py-1.5 text-left"
                onClick={() => setCommitBoxOpen((o) => !o)}
              >
                <ChevronDown className={cn("size-3.5 transition-transform", !commitBoxOpen && "-rotate-90")} />
                <span className="font-medium">Commit message</span>
                {!commitBoxOpen && (
                  <span className="truncate text-muted-foreground">{commitTitle ? `— ${commitTitle}` : "Click to customize"}</span>
                )}
              </button>
              {commitBoxOpen && (
                <div className="flex flex-col gap-2 px-3 pb-3">
                  <label className="flex flex-col gap-1">
                    Title
                    <input
                      className="rounded border border-border bg-background px-2 py-1"
                      placeholder={chosen === "squash" ? "Squash commit title" : "Merge commit title"}
                      value={commitTitle}
                      disabled={archived}
                      onChange={(e) => setCommitTitle(e.target.value)}
                    />
                  </label>
                  <label className="flex flex-col gap-1">
                    Message
                    <textarea
                      rows={3}
                      className="rounded border border-border bg-background px-2 py-1"
                      placeholder="Optional commit message body"
                      value={commitMessage}
                      disabled={archived}
                      onChange={(e) => setCommitMessage(e.target.value)}
                    />
                  </label>
                  <button type="button" className="self-start text-brand hover:underline" onClick={() => fillDefaults(chosen)}>
                    Reset to default
                  </button>
                </div>
              )}
            </div>
          )}

          {/* Title */}
          {editingTitle ? (
            <div className="flex items-center gap-2">
              <input
                autoFocus
                className="flex-1 rounded border border-border bg-background px-2 py-1 text-[16px]"
                placeholder="Pull request title"
                value={titleText}
                onChange={(e) => setTitleText(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void saveTitle();
                  if (e.key === "Escape") setEditingTitle(false);
                }}
              />
              <button
                type="button"
                disabled={savingTitle || !titleText.trim() || titleText.trim() === pr.title}
                className="rounded bg-brand px-2 py-1 text-[12px] text-white disabled:opacity-50"
                onClick={() => void saveTitle()}
              >
                Save
              </button>
              <button type="button" aria-label="Cancel" className="rounded p-1 hover:bg-muted" onClick={() => setEditingTitle(false)}>
                <X className="size-3.5" />
              </button>
            </div>
          ) : (
            <h2 className="group flex items-center gap-2 text-[16px] font-semibold">
              <span>
                {pr.title} <span className="font-normal text-muted-foreground">#{number}</span>
              </span>
              {actions.editTitle && (
                <button
                  type="button"
                  title="Edit title"
                  aria-label="Edit title"
                  className="invisible rounded p-1 hover:bg-muted group-hover:visible"
                  onClick={() => {
                    setTitleText(pr.title);
                    setEditingTitle(true);
                  }}
                >
                  <Pencil className="size-3.5" />
                </button>
              )}
            </h2>
          )}

          <div className="text-[12px] text-muted-foreground">
            <span className="font-mono">{pr.headRefName}</span> → <span className="font-mono">{pr.baseRefName}</span> · by{" "}
            {pr.author?.login} · {when(pr.createdAt)}
          </div>

          <div className="flex flex-wrap items-center gap-3 text-[12px]">
            {additions > 0 || deletions > 0 || files > 0 ? (
              <>
                <span className="text-green-600">+{additions}</span>
                <span className="text-red-600">−{deletions}</span>
                <span>
                  {files} {files === 1 ? "file" : "files"}
                </span>
              </>
            ) : !fullPr ? (
              <span className="text-muted-foreground">Loading stats…</span>
            ) : null}
            {badge === "Merged" && <span className="text-muted-foreground">Merged {when(record.mergedAt)}</span>}
            {(badge === "Open" || badge === "Draft") && (
              <span className="text-muted-foreground">Open for {openDuration(now - Date.parse(pr.createdAt))}</span>
            )}
          </div>

          {banner && (
            <div
              data-testid="pr-merge-banner"
              className={cn(
                "rounded-md border px-3 py-2 text-[12px]",
                banner.tone === "red" && "border-red-500/40 bg-red-500/10",
                banner.tone === "amber" && "border-amber-500/40 bg-amber-500/10",
                banner.tone === "green" && "border-green-500/40 bg-green-500/10",
                banner.tone === "checking" && "border-border",
              )}
            >
              <div className="flex items-center gap-2 font-medium">
                {banner.tone === "checking" ? (
                  <Loader2 className="size-3.5 animate-spin" />
                ) : banner.tone === "green" ? (
                  <Check className="size-3.5 text-green-600" />
                ) : (
                  <AlertTriangle className={cn("size-3.5", banner.tone === "red" ? "text-red-600" : "text-amber-600")} />
                )}
                {banner.title}
              </div>
              {banner.detail && <div className="mt-0.5 text-muted-foreground">{banner.detail}</div>}
            </div>
          )}

          {ci && ci.checkRuns.length > 0 && <CiChecksBox ci={ci} repoPath={repoPath} />}

          <div className="rounded-md border border-border p-3" data-testid="pr-description">
            {pr.body ? (
              <MarkdownRenderer body={pr.body} onBodyChange={noop} onRefClick={openRef} />
            ) : (
              <em className="text-[12px] text-muted-foreground">No description provided.</em>
            )}
          </div>

          {/* Activity */}
          <section aria-label="Activity" className="flex flex-col gap-2">
            <h3 className="text-[13px] font-semibold">
              Activity{!loading && ` (${activityCount(reviews, issueComments, reviewComments)})`}
            </h3>
            {loading ? (
              <div className="text-[12px] text-muted-foreground">Loading activity...</div>
            ) : (
              <>
                {conversation(reviews, issueComments).map((item) =>
                  item.kind === "review" ? (
                    <div
                      key={`review-${item.review.id}`}
                      data-testid="pr-review"
                      className={cn(
                        "rounded-md border border-border px-3 py-2 text-[12px]",
                        item.review.state === "APPROVED" && "border-green-500/40 bg-green-500/5",
                        item.review.state === "CHANGES_REQUESTED" && "border-red-500/40 bg-red-500/5",
                      )}
                    >
                      <div className="flex items-center gap-1.5">
                        <ReviewIcon state={item.review.state} />
                        <span className="font-medium">{item.review.user.login}</span>
                        <span className="text-muted-foreground">{reviewStateText(item.review.state)}</span>
                        <span className="text-muted-foreground">{when(item.review.submittedAt)}</span>
                      </div>
                      {item.review.body && <div className="mt-1 line-clamp-3 whitespace-pre-wrap">{item.review.body}</div>}
                    </div>
                  ) : (
                    <div key={`comment-${item.comment.id}`} data-testid="pr-comment" className="rounded-md border border-border px-3 py-2">
                      <div className="mb-1 flex items-center gap-1.5 text-[12px]">
                        <Avatar login={item.comment.user.login} />
                        <span className="font-medium">{item.comment.user.login}</span>
                        <span className="text-muted-foreground">{when(item.comment.createdAt)}</span>
                      </div>
                      <MarkdownRenderer body={item.comment.body} onBodyChange={noop} onRefClick={openRef} />
                    </div>
                  ),
                )}
                {reviewComments.length > 0 && (
                  <div className="flex flex-col gap-2">
                    <h4 className="text-[12px] font-semibold">Code Comments ({reviewComments.length})</h4>
                    {reviewComments.map((c) => (
                      <div key={`code-${c.id}`} className="rounded-md border border-border px-3 py-2">
                        <div className="mb-1 flex items-center gap-1.5 text-[12px]">
                          <span className="font-medium">{c.user.login}</span>
                          <span className="font-mono text-muted-foreground">{c.path}</span>
                          <span className="text-muted-foreground">{when(c.createdAt)}</span>
                        </div>
                        <pre className="mb-1 overflow-x-auto rounded bg-muted p-1.5 font-mono text-[10px]">{hunkTail(c.diffHunk)}</pre>
                        <MarkdownRenderer body={c.body} onBodyChange={noop} onRefClick={openRef} />
                      </div>
                    ))}
                  </div>
                )}
                {nothing && <div className="text-[12px] text-muted-foreground">No activity yet.</div>}
              </>
            )}
            <div className="flex flex-col gap-2">
              <textarea
                aria-label="Add a comment"
                rows={3}
                className="rounded border border-border bg-background px-2 py-1 text-[12px]"
                placeholder="Add a comment…"
                value={comment}
                onChange={(e) => setComment(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && (e.metaKey || e.ctrlKey)) {
                    e.preventDefault();
                    if (!posting && !archived) void postComment();
                  }
                }}
              />
              <button
                type="button"
                disabled={!comment.trim() || posting || archived}
                className="self-end rounded bg-brand px-3 py-1 text-[12px] text-white disabled:opacity-50"
                onClick={() => void postComment()}
              >
                Comment
              </button>
            </div>
          </section>
        </div>
      </div>
      <PrSidebar
        repoPath={repoPath}
        pr={{ ...pr, requestedReviewers: record.requestedReviewers ?? [] }}
        fullPr={fullPr}
        setFullPr={setFullPr}
        setOverlay={setOverlay}
        reviews={reviews}
        setReviews={setReviews}
        issueComments={issueComments}
        reviewComments={reviewComments}
        linkedIssues={linkedIssues}
        setLinkedIssues={setLinkedIssues}
        projectData={projectData}
        projectsError={projectsError}
        setProjectData={setProjectData}
        onPrUpdated={onPrUpdated}
      />
    </div>
  );
}

function MethodMenu({
  open,
  setOpen,
  methods,
  chosen,
  disabled,
  onChoose,
  tone,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  methods: MergeMethod[];
  chosen: MergeMethod;
  disabled: boolean;
  onChoose: (m: MergeMethod) => void;
  tone: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open, setOpen]);
  return (
    <div ref={ref}>
      <button
        type="button"
        aria-label="Merge method"
        disabled={disabled}
        onClick={() => setOpen(!open)}
        className={cn(
          "h-full rounded-r border-l border-white/30 px-1.5 text-white disabled:cursor-not-allowed",
          tone === "conflict" ? "bg-red-600/50" : tone === "ready" ? "bg-green-600 hover:bg-green-700" : "bg-amber-600",
        )}
      >
        <ChevronDown className="size-3.5" />
      </button>
      {open && (
        <div role="menu" className="absolute right-0 top-8 z-20 w-72 rounded-md border border-border bg-popover p-1 shadow-lg">
          {MERGE_METHODS.filter((m) => methods.includes(m.method)).map((m) => (
            <button
              key={m.method}
              type="button"
              role="menuitemradio"
              aria-checked={m.method === chosen}
              className="flex w-full items-start gap-2 rounded px-2 py-1.5 text-left hover:bg-muted"
              onClick={() => onChoose(m.method)}
            >
              <Check className={cn("mt-0.5 size-3.5", m.method === chosen ? "opacity-100" : "opacity-0")} />
              <span>
                <span className="block font-medium">{methodLabel(m.method)}</span>
                <span className="block text-muted-foreground">{m.description}</span>
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

// One pull request: its actions (merge, auto-merge, ready, close, reopen, delete the branch), its
// title, statistics and mergeability, CI checks, description, activity with a comment box, and a
// sidebar of reviewers, assignees, labels, projects, milestone and linked issues.
//
// What it loads lives in detail/usePrDetail, what it changes in detail/usePrActions and the
// merge method with its commit text in detail/useMergeChoice; this file only lays them out.

import { useEffect, useState } from "react";
import type { PullRequestRow } from "@/lib/types";
import { useGithubData, useGithubNav } from "../data/context";
import { MarkdownRenderer } from "../markdown/Markdown";
import { ReadFailure } from "../ReadFailure";
import { CiChecksBox } from "./detail/ChecksBox";
import { PrActionBar, PrTitle } from "./detail/Header";
import { CommitMessageBox, MergeStatusBanner } from "./detail/MergeBox";
import { detailActions, mergeBanner, mergeButtonLook, prStateBadge } from "./detail/rules";
import { PrSidebar } from "./detail/Sidebar";
import { PrTimeline } from "./detail/Timeline";
import { useMergeChoice } from "./detail/useMergeChoice";
import { usePrActions } from "./detail/usePrActions";
import { usePrDetail } from "./detail/usePrDetail";

export interface PrDetailProps {
  pr: PullRequestRow;
  repoPath: string;
  onBack: () => void;
  /** The changed pull request; nothing asks the list to reload and select it again. */
  onPrUpdated: (pr?: PullRequestRow) => void;
}

const noop = () => {};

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

  const detail = usePrDetail(repoPath, input);
  const { pr, fullPr, record, ci } = detail;
  const choice = useMergeChoice(settings, record, fullPr !== null);
  const act = usePrActions({
    repoPath,
    detail,
    settings,
    method: choice.chosen,
    commitTitle: choice.commitTitle,
    commitMessage: choice.commitMessage,
    onPrUpdated,
  });

  const badge = prStateBadge(record);
  // A record that could not be read is not an empty one: what only it knows (mergeability,
  // activity, linked issues) is not drawn, and the reason stands in its place.
  const unread = detail.failure !== null && fullPr === null;
  const offered = detailActions(record, {
    methods: choice.methods,
    method: choice.chosen,
    allowAutoMerge: settings?.allowAutoMerge ?? false,
    branchExists: detail.branchExists,
    archived,
  });
  const actions = unread ? { ...offered, merge: false, methodMenu: false, autoMerge: false, commitBox: false } : offered;
  const look = mergeButtonLook(record, ci?.state, choice.chosen);
  const banner = badge === "Open" || badge === "Draft" ? (fullPr ? mergeBanner(fullPr) : null) : null;
  const openRef = (issueNumber: number) => navigateTo({ tab: "issues", issueNumber });

  return (
    <div className="flex h-full min-h-0" data-testid="pr-detail">
      <div className="flex min-w-0 flex-1 flex-col overflow-y-auto">
        <PrActionBar
          record={record}
          badge={badge}
          actions={actions}
          look={look}
          choice={choice}
          act={act}
          archived={archived}
          onBack={onBack}
        />

        <div className="flex flex-col gap-4 px-4 py-3">
          {actions.commitBox && <CommitMessageBox choice={choice} archived={archived} />}

          <PrTitle pr={pr} fullPr={fullPr} record={record} badge={badge} editable={actions.editTitle} title={act.title} now={now} unread={unread} />

          {banner && <MergeStatusBanner banner={banner} />}

          {ci && ci.checkRuns.length > 0 && <CiChecksBox ci={ci} repoPath={repoPath} />}

          <div className="rounded-md border border-border p-3" data-testid="pr-description">
            {pr.body ? (
              <MarkdownRenderer body={pr.body} onBodyChange={noop} onRefClick={openRef} />
            ) : (
              <em className="text-[12px] text-muted-foreground">No description provided.</em>
            )}
          </div>

          {detail.failure !== null && (
            <ReadFailure heading="Could not load this pull request" reason={detail.failure} onRetry={detail.retry} />
          )}
          {!unread && (
            <PrTimeline
              loading={detail.loading}
              reviews={detail.reviews}
              issueComments={detail.issueComments}
              reviewComments={detail.reviewComments}
              comment={act.comment}
              archived={archived}
              openRef={openRef}
            />
          )}
        </div>
      </div>
      {!unread && (
        <PrSidebar
          repoPath={repoPath}
          pr={{ ...pr, requestedReviewers: record.requestedReviewers ?? [] }}
          fullPr={fullPr}
          setFullPr={detail.setFullPr}
          setOverlay={detail.setOverlay}
          reviews={detail.reviews}
          setReviews={detail.setReviews}
          issueComments={detail.issueComments}
          reviewComments={detail.reviewComments}
          linkedIssues={detail.linkedIssues}
          setLinkedIssues={detail.setLinkedIssues}
          projectData={detail.projectData}
          projectsError={detail.projectsError}
          setProjectData={detail.setProjectData}
          onPrUpdated={onPrUpdated}
        />
      )}
    </div>
  );
}

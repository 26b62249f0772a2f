// One issue: its description and comments, the header's edit/branch/close actions, and the side
// panel whose changes show at once (an override) and are undone when GitHub refuses them.

import { openUrl } from "@/lib/ipc";
import type * as T from "@/lib/types";
import { useGithubData, useGithubNav } from "../data/context";
import { isWebUrl } from "../links";
import { Conversation } from "./detail/Conversation";
import { DetailHeader } from "./detail/DetailHeader";
import { Relationships } from "./detail/Relationships";
import { useIssueActions } from "./detail/useIssueActions";
import { useIssueDetail } from "./detail/useIssueDetail";
import { IssueSidePanel } from "./IssueSidePanel";
import { isOpen, relationships } from "./issueRules";

export interface IssueDetailPaneProps {
  repoPath: string;
  issue: T.GithubIssue;
  onBack: () => void;
  /** A change landed (with GitHub's answer when there is one). */
  onIssueChanged: (issue?: T.GithubIssue | null) => void;
}

const openExternal = (url: string | null | undefined) => {
  if (isWebUrl(url)) void openUrl(url).catch(() => {});
};

export function IssueDetailPane({ repoPath, issue: given, onBack, onIssueChanged }: IssueDetailPaneProps) {
  const data = useGithubData();
  const { navigateTo } = useGithubNav();
  const archived = data.repoSettings?.archived === true;
  const { issue, live, comments, loadComments, login, rel, side } = useIssueDetail(repoPath, given, onIssueChanged);
  const open = isOpen(issue);
  const actions = useIssueActions({ repoPath, issue, open, live, onIssueChanged, onBack, loadComments });

  const onRefClick = (n: number) => navigateTo({ tab: "issues", issueNumber: n });
  const relations = rel ? relationships(rel.parent, rel.subs, rel.prs, issue.subIssuesSummary) : null;

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="issue-detail">
      <DetailHeader repoPath={repoPath} open={open} archived={archived} actions={actions} onBack={onBack} onOpenOnGithub={() => openExternal(issue.htmlUrl)} />
      <div className="flex min-h-0 flex-1">
        <Conversation issue={issue} open={open} archived={archived} comments={comments} actions={actions} onRefClick={onRefClick} />
        <IssueSidePanel
          login={login}
          assignees={issue.assignees}
          onAssignToMe={side.assignToMe}
          onClearAssignees={side.clearAssignees}
          onToggleAssignee={side.toggleAssignee}
          labels={issue.labels}
          onClearLabels={side.clearLabels}
          onToggleLabel={side.toggleLabel}
          type={issue.issueType ? { name: issue.issueType.name, color: issue.issueType.color } : null}
          types={side.types}
          typesLoaded={side.typesLoaded}
          typesLoading={side.typesLoading}
          ensureTypes={side.ensureTypes}
          onChooseType={(t) => void side.chooseType(t)}
          projectItems={side.projectItems}
          orgProjects={side.orgProjects}
          projectsError={side.projectsError}
          ensureProjects={side.projectsError ? side.loadProjects : undefined}
          onClearProjects={() => void side.clearProjects()}
          onToggleProject={(p) => void side.toggleProject(p)}
          milestone={issue.milestone}
          onChooseMilestone={side.chooseMilestone}
        >
          <Relationships relations={relations} onOpenExternal={openExternal} onOpenPr={(n) => navigateTo({ tab: "prs", prNumber: n })} />
        </IssueSidePanel>
      </div>
    </div>
  );
}

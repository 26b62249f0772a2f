// The sidebar's changes to its pull request: request a reviewer, set assignees, labels, the
// milestone and projects, link and unlink issues through the description. Each shows the change
// at once and takes it back when GitHub refuses it (the write reports the refusal).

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
import { clearLinkedIssuesBody, linkIssueBody, safeLabelColor, unlinkIssueBody } from "./rules";
import type { Overlay } from "./usePrDetail";

export interface SidebarState {
  repoPath: string;
  pr: T.PullRequestRow;
  fullPr: T.PullRequestRow | null;
  setFullPr: (pr: T.PullRequestRow | null) => void;
  setOverlay: (change: (o: Overlay) => Overlay) => void;
  setReviews: (reviews: T.PrReview[]) => void;
  linkedIssues: T.GithubIssue[];
  setLinkedIssues: (issues: T.GithubIssue[]) => void;
  projectData: T.IssueProjectData | null;
  setProjectData: (data: T.IssueProjectData | null) => void;
  onPrUpdated: (pr?: T.PullRequestRow) => void;
  /** Closes the open picker; a change closes it where the user expects the list to go away. */
  closePicker: () => void;
}

/**
 * The changes over what the detail holds; no state of its own, so a test calls it with the
 * setters it wants to watch.
 */
export function sidebarChanges(s: SidebarState) {
  const { repoPath, pr } = s;

  // ---- reviewers
  const pickReviewer = async (login: string) => {
    try {
      await requestReviewer(repoPath, pr.number, login);
    } catch {
      return; // Reported by the request.
    }
    s.closePicker();
    s.setReviews(await readReviews(repoPath, pr.number).catch(() => []));
    s.onPrUpdated();
  };

  // ---- assignees
  const assignees = pr.assignees ?? [];
  const setAssignees = async (next: T.UserRef[], failure: string) => {
    s.setOverlay((o) => ({ ...o, assignees: next }));
    try {
      await setPrAssignees(repoPath, pr.number, next.map((a) => a.login), failure);
      s.onPrUpdated();
    } catch {
      s.setOverlay(({ assignees: _dropped, ...rest }) => rest);
    }
  };
  const toggleAssignee = (c: T.Collaborator) => {
    const has = assignees.some((a) => a.login === c.login);
    const next = has ? assignees.filter((a) => a.login !== c.login) : [...assignees, { login: c.login, avatarUrl: c.avatarUrl }];
    void setAssignees(next, "Failed to update assignees");
  };
  const clearAssignees = () => {
    s.closePicker();
    void setAssignees([], "Failed to clear assignees");
  };

  // ---- labels
  const labels = pr.labels ?? [];
  const setLabels = async (next: T.PrLabel[], failure: string) => {
    s.setOverlay((o) => ({ ...o, labels: next }));
    try {
      await setPrLabels(repoPath, pr.number, next.map((l) => l.name), failure);
      s.onPrUpdated();
    } catch {
      s.setOverlay(({ labels: _dropped, ...rest }) => rest);
    }
  };
  const toggleLabel = (label: T.IssueLabel) => {
    const has = labels.some((l) => l.name === label.name);
    const next = has ? labels.filter((l) => l.name !== label.name) : [...labels, { name: label.name, color: safeLabelColor(label.color) }];
    void setLabels(next, "Failed to update labels");
  };
  const clearLabels = () => {
    s.closePicker();
    void setLabels([], "Failed to clear labels");
  };

  // ---- projects
  const linkedItems = s.projectData?.linkedItems ?? [];
  const orgProjects = s.projectData?.orgProjects ?? [];
  const setLinkedItems = (items: T.ProjectItem[]) => s.setProjectData({ orgProjects, linkedItems: items });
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
      s.setProjectData({ orgProjects, linkedItems: await addToProject(repoPath, pr.number, project) });
    } catch {
      setLinkedItems(before);
    }
  };
  const clearProjects = async () => {
    const before = linkedItems;
    setLinkedItems([]);
    s.closePicker();
    try {
      await clearProjectItems(repoPath, before);
      s.onPrUpdated();
    } catch {
      setLinkedItems(before);
    }
  };

  // ---- milestone
  const chooseMilestone = async (m: T.IssueMilestone | null) => {
    s.setOverlay((o) => ({ ...o, milestone: m ? { number: m.number, title: m.title } : null }));
    s.closePicker();
    try {
      await setPrMilestone(repoPath, pr.number, m ? m.number : null);
      s.onPrUpdated();
    } catch {
      s.setOverlay(({ milestone: _dropped, ...rest }) => rest);
    }
  };

  // ---- linked issues, as "Closes #n" in the description
  const baseBody = s.fullPr?.body ?? pr.body ?? "";
  const writeBody = async (body: string, linked: T.GithubIssue[], failure: string) => {
    const beforeLinked = s.linkedIssues;
    const beforePr = s.fullPr;
    s.setLinkedIssues(linked);
    s.setFullPr(beforePr ? { ...beforePr, body } : beforePr);
    try {
      await writePrBody(repoPath, pr.number, body, failure);
    } catch {
      s.setLinkedIssues(beforeLinked);
      s.setFullPr(beforePr);
    }
  };
  const toggleIssue = (issue: T.GithubIssue) => {
    const linked = s.linkedIssues.some((i) => i.number === issue.number);
    if (linked) {
      void writeBody(
        unlinkIssueBody(baseBody, issue.number),
        s.linkedIssues.filter((i) => i.number !== issue.number),
        "Failed to unlink issue",
      );
    } else {
      void writeBody(linkIssueBody(baseBody, issue.number), [...s.linkedIssues, issue], "Failed to link issue");
    }
  };
  const clearIssues = () => {
    s.closePicker();
    void writeBody(clearLinkedIssuesBody(baseBody), [], "Failed to clear linked issues");
  };

  return {
    pickReviewer,
    toggleAssignee,
    clearAssignees,
    toggleLabel,
    clearLabels,
    linkedItems,
    orgProjects,
    toggleProject,
    clearProjects,
    chooseMilestone,
    toggleIssue,
    clearIssues,
  };
}

export type SidebarChanges = ReturnType<typeof sidebarChanges>;

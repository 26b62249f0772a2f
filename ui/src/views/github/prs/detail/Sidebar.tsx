// The detail's sidebar: reviewers, assignees, labels, projects, milestone, linked issues and
// participants, each changed through a picker with the change shown at once. The sections are in
// SidebarSections, their changes in sidebarChanges; here are the one open picker and its filter.

import { useEffect, useState } from "react";
import type * as T from "@/lib/types";
import { useGithubData, useGithubNav } from "../../data/context";
import { participants, visibleReviews } from "./rules";
import { sidebarChanges } from "./sidebarChanges";
import {
  AssigneesSection,
  DevelopmentSection,
  LabelsSection,
  MilestoneSection,
  Participants,
  ProjectsSection,
  ReviewersSection,
  type PickerControl,
} from "./SidebarSections";
import type { Overlay } from "./usePrDetail";

export { Avatar, LabelChip, ReviewIcon } from "./parts";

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
  const { pr } = props;
  const data = useGithubData();
  const { navigateTo } = useGithubNav();
  const [open, setOpen] = useState<PickerName | null>(null);
  const [filter, setFilter] = useState("");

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
  const picker = (name: PickerName): PickerControl => ({
    shown: open === name,
    filter,
    f,
    setFilter,
    open: () => openPicker(name),
    close,
  });
  const avatarOf = (login: string) => data.collaborators.find((c) => c.login === login)?.avatarUrl ?? null;
  const changes = sidebarChanges({ ...props, closePicker: close });
  const people = participants(pr.author?.login, props.reviews, props.issueComments, props.reviewComments);

  return (
    <aside className="flex w-60 shrink-0 flex-col gap-4 border-l border-border p-3 text-[12px]" aria-label="Pull request sidebar">
      <ReviewersSection pr={pr} reviews={visibleReviews(props.reviews)} picker={picker("reviewers")} data={data} changes={changes} />
      <AssigneesSection pr={pr} picker={picker("assignees")} data={data} changes={changes} />
      <LabelsSection pr={pr} picker={picker("labels")} data={data} changes={changes} />
      <ProjectsSection projectsError={props.projectsError} picker={picker("projects")} changes={changes} />
      <MilestoneSection pr={pr} picker={picker("milestone")} data={data} changes={changes} />
      <DevelopmentSection
        linkedIssues={props.linkedIssues}
        picker={picker("issues")}
        data={data}
        changes={changes}
        openIssue={(issueNumber) => navigateTo({ tab: "issues", issueNumber })}
      />
      <Participants people={people} avatarOf={avatarOf} />
    </aside>
  );
}

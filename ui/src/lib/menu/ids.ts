// Menu item ids of the native menu bar that the page switches on and off.

/** Enabled exactly while a repository tab is the active tab. */
export const MENU_GROUP_IDS = [
  "fetch",
  "pull",
  "quick-push",
  "push-dialog",
  "commit",
  "commit-push",
  "amend-commit",
  "ai-commit-message",
  "stage-all",
  "unstage-all",
  "discard-all",
  "new-branch",
  "merge-branch",
  "rebase-branch",
  "branch-cleanup",
  "stash",
  "stash-apply",
  "stash-drop",
  "create-tag",
  "cherry-pick",
  "revert-commit",
  "reset-to-commit",
  "release",
  "view-log",
  "view-stack",
  "view-radar",
  "view-time-machine",
  "toggle-commit-bar",
  "toggle-bottom-panel",
  "find-in-files",
  "command-palette",
  "refresh",
  "refresh-all",
  "github-area",
  "github-overview",
  "github-prs",
  "github-issues",
  "github-actions",
  "github-releases",
  "github-billing",
  "github-settings",
  "view-on-github",
  "open-terminal",
  "open-finder",
  "quick-undo",
] as const;

/**
 * Within an active repository tab, enabled exactly while the core offers to undo the
 * repository's last step.
 */
export const QUICK_UNDO_MENU_ID = "quick-undo" satisfies MenuGroupId;

/** Within an active repository tab, enabled exactly while a GitHub token is configured. */
export const GITHUB_MENU_IDS = [
  "github-area",
  "github-overview",
  "github-prs",
  "github-issues",
  "github-actions",
  "github-releases",
  "github-billing",
  "github-settings",
  "view-on-github",
] as const;

export type MenuGroupId = (typeof MENU_GROUP_IDS)[number];
export type GithubMenuId = (typeof GITHUB_MENU_IDS)[number];

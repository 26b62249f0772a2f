/** "1 repo", "3 repos", "0 repos". */
export function repoCountText(n: number): string {
  return `${n} repo${n === 1 ? "" : "s"}`;
}

/** The line of the New Workspace dialog: "s" only for more than one folder. */
export function newWorkspaceDescription(n: number): string {
  return `Name your workspace (${n} repo${n > 1 ? "s" : ""} selected).`;
}

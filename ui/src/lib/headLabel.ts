// How the place HEAD stands is named wherever the page shows it: a branch by its name, a
// branch that has no commit yet (a repository just initialised or cloned empty) by its name
// and that fact, and a detached HEAD by its commit.

export interface HeadFields {
  branch: string;
  detachedAt: string | null;
  /** Absent in records from before the core said it; read as a branch with commits. */
  unborn?: boolean;
}

export type HeadLabel =
  | { kind: "branch"; branch: string; text: string }
  | { kind: "unborn"; branch: string; text: string }
  | { kind: "detached"; commit: string; text: string };

export const NO_COMMITS_YET = "no commits yet";

export function headLabel({ branch, detachedAt, unborn }: HeadFields): HeadLabel {
  if (detachedAt !== null && detachedAt !== undefined) {
    return { kind: "detached", commit: detachedAt, text: `HEAD (${detachedAt})` };
  }
  if (unborn) return { kind: "unborn", branch, text: `${branch} — ${NO_COMMITS_YET}` };
  return { kind: "branch", branch, text: branch };
}

/** The branch HEAD is on (with commits or not), or null when detached. */
export function headBranch(fields: HeadFields): string | null {
  const label = headLabel(fields);
  return label.kind === "detached" ? null : label.branch;
}

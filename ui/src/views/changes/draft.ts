// The commit message being written, per repository, for the life of the window. The composer
// is unmounted whenever its repository tab shows another main view (settings, the GitHub area,
// the time machine...), and its own state goes with it; the draft lives here so that coming
// back finds the message as it was left. Memory only: a message is not a setting, and a page
// reload starts afresh.

export interface CommitDraft {
  summary: string;
  body: string;
  /** The message is an amendment of the last commit. */
  amend: boolean;
  /** The bar was open when the composer went away. */
  open: boolean;
}

const drafts = new Map<string, CommitDraft>();

function isEmpty(d: CommitDraft): boolean {
  return d.summary === "" && d.body === "" && !d.amend && !d.open;
}

/** The draft left for `repoPath`, or null when there is none. */
export function readCommitDraft(repoPath: string): CommitDraft | null {
  return drafts.get(repoPath) ?? null;
}

/** Keeps `draft` for `repoPath`; an empty, closed draft is forgotten. */
export function saveCommitDraft(repoPath: string, draft: CommitDraft): void {
  if (isEmpty(draft)) drafts.delete(repoPath);
  else drafts.set(repoPath, { ...draft });
}

/** Forgets every draft (tests only). */
export function forgetCommitDraftsForTests(): void {
  drafts.clear();
}

// Opening a repository: the tab's first render takes the page some 80 ms before the log can
// ask for anything, and on a long history the log's first page is most of the wait. So the
// page is asked for the moment the tab is made, and the log's first read takes that answer.

import { loadLogPage, type LogPage } from "@/lib/graph";
import { PAGE_SIZE } from "@/views/log/model";

// An answer older than this may miss a change made since; the log then asks again.
const FRESH_MS = 2000;

const early = new Map<string, { at: number; page: Promise<LogPage> }>();

/** Asks for `repoPath`'s first log page now, for the log that is about to mount. */
export function readFirstLogPageEarly(repoPath: string, now: () => number = Date.now): void {
  const page = loadLogPage(repoPath, { count: PAGE_SIZE, skip: 0 });
  // A tab closed before its log mounted never takes the answer; its failure is nobody's.
  page.catch(() => {});
  early.set(repoPath, { at: now(), page });
}

/** The early answer for `repoPath`, once, while it is fresh; null otherwise. */
export function takeFirstLogPage(repoPath: string, now: () => number = Date.now): Promise<LogPage> | null {
  const entry = early.get(repoPath);
  if (!entry) return null;
  early.delete(repoPath);
  return now() - entry.at <= FRESH_MS ? entry.page : null;
}

// Discarding unstaged changes: what the confirmation says and what a partial failure reports.

import type { DiscardFilesResult } from "@/lib/types";

export interface DiscardRequest {
  isAll: boolean;
  files: string[];
}

export function discardPrompt({ isAll, files }: DiscardRequest): string {
  if (isAll) {
    return "This will permanently discard all unstaged changes and delete untracked files. This cannot be undone.";
  }
  const target = files.length === 1 ? files[0] : `${files.length} files`;
  return `This will permanently discard changes to ${target}. This cannot be undone.`;
}

const LISTED_FAILURES = 3;

/** The banner after `discard_files`, or null when every file was discarded. */
export function discardFailureText(result: DiscardFilesResult, requested: number): string | null {
  if (result.failed.length === 0) return null;
  const listed = result.failed
    .slice(0, LISTED_FAILURES)
    .map((f) => `${f.file}: ${f.error}`)
    .join(" | ");
  const more = result.failed.length - LISTED_FAILURES;
  return `Discarded ${result.discarded.length}/${requested}. Failed: ${listed}${more > 0 ? ` (+${more} more)` : ""}`;
}

import { readFlag, writeFlag } from "@/lib/storage";

/** Word wrap of diffs, shared by every diff host. */
export const DIFF_WORD_WRAP_KEY = "korvane:diff-word-wrap";

export function readDiffWordWrap(): boolean {
  return readFlag(DIFF_WORD_WRAP_KEY, false);
}

export function writeDiffWordWrap(on: boolean): void {
  writeFlag(DIFF_WORD_WRAP_KEY, on);
}

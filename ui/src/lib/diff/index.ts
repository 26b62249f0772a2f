export { expandDiff, expandPage, FIRST_PAGE, type LoadableDiff, type PageLoader, type PageState } from "./expand";
export { buildHunkPatch } from "./hunkPatch";
export { buildSplitRows, type HunkLine, type SplitCell, type SplitRow } from "./splitRows";
export { diffStats, maxLineNumber, type DiffStats } from "./stats";
export {
  computeWordDiff,
  pairChangedRows,
  WordDiffCache,
  wordDiffPair,
  wordTokens,
  type WordDiffPair,
  type WordSegment,
} from "./wordDiff";

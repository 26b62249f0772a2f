export { GraphRowCache } from "./cache";
export { computeGraphLayout, layoutCompact, swapHeadLane } from "./layout";
export {
  decodeCommits,
  decodeLogPage,
  loadLogPage,
  loadWholeHistory,
  nextSkip,
  type CommitLogWire,
  type HistoryChunk,
  type LogPage,
  type WireCommit,
} from "./load";
export { GraphRows, type CompactRow } from "./rows";
export type { CommitGraphRow, GraphInput, GraphSegment, LogCommit } from "./types";

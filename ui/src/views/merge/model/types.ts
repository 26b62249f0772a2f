// The merge editor's state of one conflicted file. The window owns the map of these; the panes
// draw one and hand back resolutions. Everything here is plain data so it can be saved and resumed.

import type { ConflictRegion, CleanRegion, MergeValidationIssue } from "@/lib/types";

export type { CleanRegion, ConflictRegion };

export type Region = ConflictRegion | CleanRegion;

export type Choice = "ours" | "theirs" | "base" | "both" | "custom";

export type Confidence = "high" | "medium" | "low";

export interface Resolution {
  conflictId: number;
  choice: Choice;
  lines: string[];
  confidence?: Confidence;
  reasoning?: string;
  strategy?: string;
}

export type Classification = "trivial" | "import" | "formatting" | "both-added" | "rename" | "logic";

export interface WordSegment {
  type: "equal" | "removed" | "added";
  text: string;
}

/** Per side, per line of the conflict, the segments of that line. */
export interface ConflictWordDiff {
  ours: WordSegment[][];
  theirs: WordSegment[][];
}

export interface FileVersions {
  base: string;
  ours: string;
  theirs: string;
  working: string;
}

export interface ParseResult {
  regions: Region[];
  hasDiff3: boolean;
  conflictCount: number;
}

export interface FileState {
  file: string;
  versions: FileVersions | null;
  parseResult: ParseResult | null;
  resolutions: Map<number, Resolution>;
  /** Written and staged. */
  resolved: boolean;
  loading: boolean;
  error: string | null;
  autoResolvedCount: number;
  conflictClassifications: Map<number, Classification>;
  wordDiffs: Map<number, ConflictWordDiff>;
  suggestedForAi: number[];
  aiPreflightLoading: boolean;
}

export type ValidationIssue = MergeValidationIssue;

// What kind of conflict a file is in, from git's two status letters or from the index stages
// the core reports, and what taking each side does to it. A side that has no stage deleted the
// file (or, without a base, never added it): taking that side deletes the file. Each side is
// named by what it holds in the operation under way (sideWords); a merge's words by default.

import { capitalised, MERGE_WORDS, type SideWords } from "./sideWords";

export type ConflictKind =
  | "both-modified"
  | "added-by-both"
  | "deleted-by-us"
  | "deleted-by-them"
  | "added-by-us"
  | "added-by-them"
  | "deleted-by-both";

export type Side = "ours" | "theirs";

/** Which index stages hold the file: 1 base, 2 ours, 3 theirs. */
export interface ConflictSides {
  base: boolean;
  ours: boolean;
  theirs: boolean;
}

const BY_STATUS: Record<string, ConflictKind> = {
  UU: "both-modified",
  AA: "added-by-both",
  DU: "deleted-by-us",
  UD: "deleted-by-them",
  AU: "added-by-us",
  UA: "added-by-them",
  DD: "deleted-by-both",
};

const SIDES: Record<ConflictKind, ConflictSides> = {
  "both-modified": { base: true, ours: true, theirs: true },
  "added-by-both": { base: false, ours: true, theirs: true },
  "deleted-by-us": { base: true, ours: false, theirs: true },
  "deleted-by-them": { base: true, ours: true, theirs: false },
  "added-by-us": { base: false, ours: true, theirs: false },
  "added-by-them": { base: false, ours: false, theirs: true },
  "deleted-by-both": { base: true, ours: false, theirs: false },
};

/** The kind as a label: "Deleted by us" in a merge, "Deleted by your commit" in a rebase. */
export function kindLabel(kind: ConflictKind, words: SideWords = MERGE_WORDS): string {
  switch (kind) {
    case "both-modified":
      return "Both modified";
    case "added-by-both":
      return "Added by both";
    case "deleted-by-both":
      return "Deleted by both";
    case "deleted-by-us":
      return `Deleted by ${words.ours.by}`;
    case "deleted-by-them":
      return `Deleted by ${words.theirs.by}`;
    case "added-by-us":
      return `Added by ${words.ours.by}`;
    case "added-by-them":
      return `Added by ${words.theirs.by}`;
  }
}

/** The kind git's two letters name ("DU", "UD", …); null for letters that are not a conflict. */
export function kindOfStatus(status: string | null | undefined): ConflictKind | null {
  return (status && BY_STATUS[status]) || null;
}

export function kindOfSides(sides: ConflictSides): ConflictKind {
  for (const [kind, s] of Object.entries(SIDES) as [ConflictKind, ConflictSides][]) {
    if (s.ours === sides.ours && s.theirs === sides.theirs && (s.base === sides.base || (!s.ours && !s.theirs))) return kind;
  }
  return "both-modified";
}

export function sidesOfKind(kind: ConflictKind): ConflictSides {
  return SIDES[kind];
}

/**
 * The sides of an answer that carries hasBase/hasOurs/hasTheirs. A member that is missing
 * counts as present: only a side the core says it lacks is treated as a deletion.
 */
export function sidesOf(v: { hasBase?: boolean; hasOurs?: boolean; hasTheirs?: boolean }): ConflictSides {
  return { base: v.hasBase !== false, ours: v.hasOurs !== false, theirs: v.hasTheirs !== false };
}

/** Taking `side` deletes the file: that side does not have it. */
export function sideDeletes(sides: ConflictSides, side: Side): boolean {
  return !sides[side];
}

/**
 * The file can only be settled by taking one side whole: a side deleted it (there is no text
 * to merge on that side, and git wrote no markers), or it is not text.
 */
export function needsWholeFileChoice(sides: ConflictSides, textMergeable: boolean): boolean {
  if (!textMergeable) return true;
  const conflicted = sides.base || sides.ours || sides.theirs;
  return conflicted && (!sides.ours || !sides.theirs);
}

/** One sentence on what happened to the file and what the user can do about it. */
export function wholeFileSummary(sides: ConflictSides, textMergeable: boolean, words: SideWords = MERGE_WORDS): string {
  if (sides.ours && sides.theirs) {
    return textMergeable ? "Both sides changed this file. Keep one side of it:" : "This file cannot be merged as text. Keep one side of it:";
  }
  const { ours, theirs } = words;
  switch (kindOfSides(sides)) {
    case "deleted-by-us":
      return `${capitalised(ours.subject)} deleted this file and ${theirs.short} changed it. Keep ${theirs.version}, or delete it:`;
    case "deleted-by-them":
      return `${capitalised(theirs.subject)} deleted this file and ${ours.short} changed it. Keep ${ours.version}, or delete it:`;
    case "added-by-us":
      return `Only ${ours.subject} has this file. Keep it, or delete it:`;
    case "added-by-them":
      return `Only ${theirs.subject} has this file. Keep it, or delete it:`;
    default:
      return "Neither side has this file any more. Delete it to settle the conflict:";
  }
}

/** The file's kind for a header: "Deleted by them", "Both modified, not text". */
export function wholeFileKindText(sides: ConflictSides, textMergeable: boolean, words: SideWords = MERGE_WORDS): string {
  return `${kindLabel(kindOfSides(sides), words)}${textMergeable ? "" : ", not text"}`;
}

/** The same, short enough for a row of a file list: a file that is not text says only that. */
export function wholeFileTag(sides: ConflictSides, textMergeable: boolean, words: SideWords = MERGE_WORDS): string {
  return textMergeable ? kindLabel(kindOfSides(sides), words) : "Not text";
}

/** The label of the button that takes `side`. */
export function takeSideLabel(sides: ConflictSides, side: Side, words: SideWords = MERGE_WORDS): string {
  const { name } = words[side];
  return sideDeletes(sides, side) ? `Delete File (${name})` : `Keep ${name}`;
}

/** What taking `side` does, for a tooltip. */
export function takeSideHint(sides: ConflictSides, side: Side, file: string, words: SideWords = MERGE_WORDS): string {
  const { subject, version } = words[side];
  return sideDeletes(sides, side) ? `Take ${subject}: delete ${file} (${subject} does not have it)` : `Take ${subject}: keep ${version} of ${file}`;
}

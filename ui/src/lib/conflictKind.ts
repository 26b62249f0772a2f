// What kind of conflict a file is in, from git's two status letters or from the index stages
// the core reports, and what taking each side does to it. A side that has no stage deleted the
// file (or, without a base, never added it): taking that side deletes the file.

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

export const KIND_LABELS: Record<ConflictKind, string> = {
  "both-modified": "Both modified",
  "added-by-both": "Added by both",
  "deleted-by-us": "Deleted by us",
  "deleted-by-them": "Deleted by them",
  "added-by-us": "Added by us",
  "added-by-them": "Added by them",
  "deleted-by-both": "Deleted by both",
};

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
export function wholeFileSummary(sides: ConflictSides, textMergeable: boolean): string {
  if (sides.ours && sides.theirs) {
    return textMergeable ? "Both sides changed this file. Keep one side of it:" : "This file cannot be merged as text. Keep one side of it:";
  }
  switch (kindOfSides(sides)) {
    case "deleted-by-us":
      return "Our side deleted this file and theirs changed it. Keep their version, or delete it:";
    case "deleted-by-them":
      return "Their side deleted this file and ours changed it. Keep our version, or delete it:";
    case "added-by-us":
      return "Only our side has this file. Keep it, or delete it:";
    case "added-by-them":
      return "Only their side has this file. Keep it, or delete it:";
    default:
      return "Neither side has this file any more. Delete it to settle the conflict:";
  }
}

/** The file's kind for a header: "Deleted by them", "Both modified, not text". */
export function wholeFileKindText(sides: ConflictSides, textMergeable: boolean): string {
  return `${KIND_LABELS[kindOfSides(sides)]}${textMergeable ? "" : ", not text"}`;
}

/** The same, short enough for a row of a file list: a file that is not text says only that. */
export function wholeFileTag(sides: ConflictSides, textMergeable: boolean): string {
  return textMergeable ? KIND_LABELS[kindOfSides(sides)] : "Not text";
}

/** The label of the button that takes `side`. */
export function takeSideLabel(sides: ConflictSides, side: Side): string {
  const name = side === "ours" ? "Ours" : "Theirs";
  return sideDeletes(sides, side) ? `Delete File (${name})` : `Keep ${name}`;
}

/** What taking `side` does, for a tooltip. */
export function takeSideHint(sides: ConflictSides, side: Side, file: string): string {
  const who = side === "ours" ? "our" : "their";
  return sideDeletes(sides, side)
    ? `Take ${who} side: delete ${file} (${who} side does not have it)`
    : `Take ${who} side: keep ${who} version of ${file}`;
}

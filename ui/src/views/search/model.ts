// The rules of the search-in-files view that need no screen: what a search asks for, how its
// matches are grouped and numbered, and which pieces of a match line are marked.

import type { GrepMatch, GrepResult } from "@/lib/types";

/** The scope list's first entry: the files on disk rather than a revision's tree. */
export const WORKING_TREE = "working-tree";

export const MAX_RESULTS = 500;
export const CONTEXT_LINES = 1;

export const EMPTY_ANSWER: GrepResult = { matches: [], totalMatches: 0, truncated: false };

export interface SearchOptions {
  caseSensitive: boolean;
  regex: boolean;
  glob: string;
  scope: string;
}

export interface GrepArgs {
  repoPath: string;
  pattern: string;
  caseSensitive?: boolean;
  regex?: boolean;
  scope?: string;
  glob?: string;
  maxResults: number;
  contextLines: number;
}

/** The arguments of one search; options at their defaults are left out. */
export function grepArgs(repoPath: string, query: string, options: SearchOptions): GrepArgs {
  const args: GrepArgs = { repoPath, pattern: query.trim(), maxResults: MAX_RESULTS, contextLines: CONTEXT_LINES };
  if (options.caseSensitive) args.caseSensitive = true;
  if (options.regex) args.regex = true;
  if (options.scope !== WORKING_TREE) args.scope = options.scope;
  if (options.glob.trim() !== "") args.glob = options.glob.trim();
  return args;
}

/** The revision a hit is opened at: none for the working tree. */
export function scopeRevision(scope: string): string | undefined {
  return scope === WORKING_TREE ? undefined : scope;
}

/** The scope list: the working tree, HEAD and the current branch when there is one. */
export function scopeChoices(branch: string | null | undefined): { value: string; label: string }[] {
  const choices = [
    { value: WORKING_TREE, label: "Working tree" },
    { value: "HEAD", label: "HEAD" },
  ];
  if (branch && branch !== "HEAD") choices.push({ value: branch, label: branch });
  return choices;
}

export interface NumberedMatch {
  /** The match's place in the grouped order, from 0: what Arrow keys and Return use. */
  index: number;
  match: GrepMatch;
}

export interface FileGroup {
  file: string;
  matches: NumberedMatch[];
}

/**
 * Matches grouped by file in the order each file first appears, numbered in that grouped
 * order (so a file that comes back later in git's output still reads as one block).
 */
export function groupMatches(matches: readonly GrepMatch[]): FileGroup[] {
  const groups = new Map<string, GrepMatch[]>();
  for (const m of matches) {
    const list = groups.get(m.file);
    if (list) list.push(m);
    else groups.set(m.file, [m]);
  }
  let index = 0;
  return [...groups].map(([file, list]) => ({ file, matches: list.map((match) => ({ index: index++, match })) }));
}

/** The match numbered `index` in the grouped order, or null. */
export function matchAt(groups: readonly FileGroup[], index: number): GrepMatch | null {
  for (const g of groups) {
    const first = g.matches[0]?.index ?? 0;
    if (index >= first && index < first + g.matches.length) return g.matches[index - first].match;
  }
  return null;
}

/** The selection after an Arrow key: within the matches, never below 0 nor past the last. */
export function moveSelection(current: number, delta: number, count: number): number {
  if (count <= 0) return 0;
  return Math.min(Math.max(current + delta, 0), count - 1);
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/-]/g, "\\$&");
}

/**
 * The expression that marks the query in match lines, or null when nothing is to be marked:
 * a blank query, or a regex-mode query that is not a valid expression here (git decides
 * what it matches; the marks just stay off).
 */
export function markPattern(query: string, options: { regex: boolean; caseSensitive: boolean }): RegExp | null {
  const q = query.trim();
  if (q === "") return null;
  const source = options.regex ? q : escapeRegExp(q);
  try {
    const re = new RegExp(source, options.caseSensitive ? "g" : "gi");
    // An expression that matches the empty text would mark nothing and loop for ever.
    return re.test("") ? null : re;
  } catch {
    return null;
  }
}

export interface TextPiece {
  text: string;
  marked: boolean;
}

/** A line cut into plain and marked pieces; with no pattern, the whole line unmarked. */
export function markPieces(text: string, pattern: RegExp | null): TextPiece[] {
  if (!pattern || text === "") return [{ text, marked: false }];
  const re = new RegExp(pattern.source, pattern.flags.includes("g") ? pattern.flags : pattern.flags + "g");
  const pieces: TextPiece[] = [];
  let last = 0;
  for (const m of text.matchAll(re)) {
    const at = m.index ?? 0;
    if (m[0] === "") continue;
    if (at > last) pieces.push({ text: text.slice(last, at), marked: false });
    pieces.push({ text: m[0], marked: true });
    last = at + m[0].length;
  }
  if (last < text.length) pieces.push({ text: text.slice(last), marked: false });
  return pieces.length > 0 ? pieces : [{ text, marked: false }];
}

/** Numbers with the locale's thousands separators. */
export function countText(n: number): string {
  return n.toLocaleString();
}

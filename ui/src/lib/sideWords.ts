// What the user reads for each side of a conflict. git's "ours" and "theirs" (index stages 2
// and 3) swap meaning with the operation: in a merge ours is the user's branch, but in a rebase
// ours is the branch being rebased onto and theirs is the user's own commit being replayed, so
// "Ours" would send someone keeping their own work to the wrong side. Every label is made here,
// from the operation under way; what is sent to the core stays git's "ours" and "theirs".

import { createContext, useContext } from "react";
import type { Side } from "./conflictKind";

export interface SideWord {
  /** The pane's title and the buttons' word: "Ours", "Upstream", "Your Commit". */
  name: string;
  /** In the pane title's parentheses: "current branch", or the branch or commit it holds. */
  note: string;
  /** The side inside a sentence: "our side", "upstream", "your commit". */
  subject: string;
  /** The side after "and … changed it" or before "first": "ours", "upstream", "your commit". */
  short: string;
  /** "our version", "the upstream version", "your commit's version". */
  version: string;
  /** After "Deleted by" / "Added by": "us", "upstream", "your commit". */
  by: string;
  /** What the pane shows, for the editor's guide: "your changes", "the branch you rebase onto". */
  holds: string;
}

export type SideWords = Record<Side, SideWord>;

/** The names on each side, as the editor's header shows them (null where nobody knows). */
export interface NamedSides {
  /** What comes in: the branch merged, the branch being rebased, the commit picked or reverted. */
  incoming: string | null;
  /** Where it goes: the current branch, or for a rebase what it is rebased onto. */
  target: string | null;
}

const NO_NAMES: NamedSides = { incoming: null, target: null };

function merge(): SideWords {
  return {
    ours: { name: "Ours", note: "current branch", subject: "our side", short: "ours", version: "our version", by: "us", holds: "your changes" },
    theirs: {
      name: "Theirs",
      note: "incoming",
      subject: "their side",
      short: "theirs",
      version: "their version",
      by: "them",
      holds: "incoming changes",
    },
  };
}

/** Your branch, as the ours side of a cherry-pick or a revert. */
function yourBranch(target: string | null): SideWord {
  return {
    name: "Your Branch",
    note: target ?? "current branch",
    subject: "your branch",
    short: "your branch",
    version: "your branch's version",
    by: "your branch",
    holds: "your current branch",
  };
}

/** The words for `operation` ("merge", "rebase", "cherry-pick", "revert"; anything else reads as a merge). */
export function sideWords(operation: string | null | undefined, names: NamedSides | null = null): SideWords {
  const { incoming, target } = names ?? NO_NAMES;
  switch (operation) {
    case "rebase":
      // git replays the user's commits one by one onto the new base: HEAD (ours) is that base
      // with the commits replayed so far, and theirs is the user's commit being replayed.
      return {
        ours: {
          name: "Upstream",
          note: target ?? "new base",
          subject: "upstream",
          short: "upstream",
          version: "the upstream version",
          by: "upstream",
          holds: "the branch you are rebasing onto",
        },
        theirs: {
          name: "Your Commit",
          note: incoming ?? "being replayed",
          subject: "your commit",
          short: "your commit",
          version: "your commit's version",
          by: "your commit",
          holds: "your own commit being replayed",
        },
      };
    case "cherry-pick":
      return {
        ours: yourBranch(target),
        theirs: {
          name: "Picked Commit",
          note: incoming ?? "being picked",
          subject: "the picked commit",
          short: "the picked commit",
          version: "the picked commit's version",
          by: "the picked commit",
          holds: "the commit being cherry-picked",
        },
      };
    case "revert":
      // git's theirs in a revert is the reverted commit's parent: the text with its change undone.
      return {
        ours: yourBranch(target),
        theirs: {
          name: "Revert",
          note: incoming ? `undoes ${incoming}` : "commit undone",
          subject: "the revert",
          short: "the revert",
          version: "the reverted version",
          by: "the revert",
          holds: "the code with the reverted commit's change undone",
        },
      };
    default:
      return merge();
  }
}

/** The words of a merge: what a view shows when nobody said which operation it is in. */
export const MERGE_WORDS: SideWords = sideWords("merge");

export const SideWordsContext = createContext<SideWords>(MERGE_WORDS);

export function useSideWords(): SideWords {
  return useContext(SideWordsContext);
}

export const capitalised = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/** "Accept Ours" and the like: the button (or key) that takes a side for one conflict. */
export function acceptLabel(words: SideWords, side: Side): string {
  return `Accept ${words[side].name}`;
}

/** The right-click choice that takes a side for every open conflict of a file. */
export function acceptAllLabel(words: SideWords, side: Side): string {
  const { name } = words[side];
  return name === "Ours" || name === "Theirs" ? `Accept All ${name}` : `Accept All from ${name}`;
}

/** The first-run guide's sentence on the three panes. */
export function paneLayoutSentence(words: SideWords): string {
  return `${words.ours.name} (left) shows ${words.ours.holds}, ${words.theirs.name} (right) shows ${words.theirs.holds}, and Result (center) is where you resolve conflicts.`;
}

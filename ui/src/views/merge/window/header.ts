// Who is on each side of the operation, for the editor's header, the panes' notes and the AI's
// prompts. The core reads the names from git's own files; until it has answered (or when it
// cannot), the names the main window handed over stand in, as far as they mean something.

import type { OperationSides } from "@/lib/types";
import { operationLabel } from "./fileStates";

/** The names handed over by the main window ("unknown" and "HEAD" when it had none). */
export interface HandedNames {
  sourceBranch: string;
  targetBranch: string;
}

export interface SideNames {
  /** What comes in: the branch merged, the branch being rebased, the commit picked or reverted. */
  incoming: string | null;
  /** That commit's subject, for a cherry-pick or a revert. */
  subject: string | null;
  /** Where it goes: the current branch, or for a rebase what it is rebased onto. */
  target: string | null;
}

const known = (name: string | null | undefined, placeholder: string): string | null =>
  name && name !== placeholder ? name : null;

/** The sides, from the core's answer when there is one, else from what the main window handed over. */
export function sideNamesOf(operation: string, handed: HandedNames, core: OperationSides | null): SideNames {
  if (core && (core.incoming !== null || core.target !== null)) {
    return { incoming: core.incoming, subject: core.incomingSubject, target: core.target };
  }
  // The merge dialog hands a rebase over as "source" = the branch rebased onto and "target" =
  // the branch checked out, which is the branch being rebased.
  if (operation === "rebase") {
    return { incoming: known(handed.targetBranch, "HEAD"), subject: null, target: known(handed.sourceBranch, "unknown") };
  }
  return { incoming: known(handed.sourceBranch, "unknown"), subject: null, target: known(handed.targetBranch, "HEAD") };
}

/**
 * The header's words: "merge: feature → main", "rebase: feature onto main", "cherry-pick:
 * 1a2b3c4 “Fix the build” → main"; a side nobody could name is left out rather than shown
 * as "unknown".
 */
export function headerText(operation: string, sides: SideNames): string {
  const op = operationLabel(operation, false);
  const incoming = sides.incoming && sides.subject ? `${sides.incoming} “${sides.subject}”` : sides.incoming;
  const joiner = op === "rebase" ? " onto " : " → ";
  if (incoming && sides.target) return `${op}: ${incoming}${joiner}${sides.target}`;
  if (incoming) return `${op}: ${incoming}`;
  if (sides.target) return `${op}${op === "rebase" ? " onto " : " into "}${sides.target}`;
  return op;
}

// The core's offer to undo the repository's last step, as the menu item, the palette row and
// the time machine's button show it, and the timeline event whose restore preview carries it
// out (an undo is a restore to the state before that event, confirmed like any other).

import type { QuickUndo, TimelineEvent } from "@/lib/types";

/** An undo the core offers: the step it takes back and the commit HEAD goes back to. */
export interface QuickUndoOffer {
  description: string;
  type: string;
  currentHash: string;
  targetHash: string;
}

export interface QuickUndoEntry {
  enabled: boolean;
  /** "Undo commit: fix the parser" while an undo is offered. */
  label: string;
  offer: QuickUndoOffer | null;
}

/** The label while nothing can be undone (and the native menu's fixed one, without "…"). */
export const QUICK_UNDO_LABEL = "Undo Last Step";

const NONE: QuickUndoEntry = { enabled: false, label: QUICK_UNDO_LABEL, offer: null };

/**
 * The entry for the core's answer. No answer yet, a failed read and an offer that lacks
 * where to go all leave the entry off: an undo is only ever offered for a known target.
 */
export function quickUndoEntry(answer: QuickUndo | null | undefined): QuickUndoEntry {
  if (!answer?.available) return NONE;
  const { description, type, currentHash, targetHash } = answer;
  if (!description || !currentHash || !targetHash) return NONE;
  return { enabled: true, label: description, offer: { description, type: type ?? "", currentHash, targetHash } };
}

export type UndoTarget = { event: TimelineEvent; problem?: undefined } | { event?: undefined; problem: string };

/**
 * The timeline event an offer undoes, checked against the offer as the core makes it now
 * (`fresh`): an entry chosen after the repository moved on would otherwise go back further
 * than its label says.
 */
export function undoTarget(offer: QuickUndoOffer, fresh: QuickUndo, events: readonly TimelineEvent[]): UndoTarget {
  const now = quickUndoEntry(fresh).offer;
  if (!now) return { problem: "There is nothing to undo any more: the repository changed since the undo was offered." };
  if (now.currentHash !== offer.currentHash || now.targetHash !== offer.targetHash) {
    return { problem: `The repository changed since the undo was offered; the last step is now “${now.description}”.` };
  }
  const event = events.find((e) => e.afterHash === offer.currentHash && e.beforeHash === offer.targetHash);
  if (!event) return { problem: "The step to undo is not in the timeline; choose the event to restore from the timeline." };
  return { event };
}

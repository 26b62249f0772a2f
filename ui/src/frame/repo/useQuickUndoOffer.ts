// The undo of the last step: the menu item follows the core's offer, and choosing it (or
// its palette row) opens the time machine on the restore preview of that step. The core
// never offers one over uncommitted changes, so while the tab's status shows some (every
// save of an edited file refreshes it) the offer is not asked for at all.

import { useCallback, useEffect, useMemo, useState } from "react";
import { useQuickUndo } from "@/data/timeMachine";
import { uiLog } from "@/lib/errors";
import { setQuickUndoMenuEnabled } from "@/lib/menu";
import { quickUndoEntry } from "@/views/timemachine/quickUndo";
import type { QuickUndoRequest } from "@/views/timemachine/TimeMachineView";
import type { MainView } from "./tabRules";

/** Numbers each undo chosen, so that the same undo chosen twice is two requests. */
let undoRequestCount = 0;

export function useQuickUndoOffer(repoPath: string, active: boolean, treeClean: boolean, setMainView: (view: MainView) => void) {
  const quickUndoAnswer = useQuickUndo(repoPath, active && treeClean).data;
  const quickUndo = useMemo(() => quickUndoEntry(treeClean ? quickUndoAnswer : null), [treeClean, quickUndoAnswer]);
  useEffect(() => {
    // After the shell's group enabling, which turns the item on with every repository tab.
    if (active) void setQuickUndoMenuEnabled(quickUndo.enabled);
  }, [active, quickUndo.enabled]);
  const [undoRequest, setUndoRequest] = useState<QuickUndoRequest | null>(null);
  const undoOffer = quickUndo.offer;
  const openQuickUndo = useCallback(() => {
    if (!undoOffer) return;
    uiLog("nav", "Quick undo chosen", { repo: repoPath, step: undoOffer.type });
    setUndoRequest({ offer: undoOffer, id: ++undoRequestCount });
    setMainView("timemachine");
  }, [repoPath, undoOffer, setMainView]);
  const undoRequestConsumed = useCallback(() => setUndoRequest(null), []);

  return { undoOffer, undoLabel: quickUndo.label, openQuickUndo, undoRequest, undoRequestConsumed };
}

// What a row's buttons do: choose, undo, ask the AI, edit. The actions stay the same object for
// the panes' lifetime (rows are memoised on it) and read the latest props through a ref.

import { useEffect, useMemo, useRef, type Dispatch, type SetStateAction } from "react";
import { nextActiveAfterResolve, resolutionFor, splitResolution, theirsFirst } from "../model/resolve";
import type { ConflictRegion, Resolution } from "../model/types";
import type { RowActions } from "./PaneRow";
import type { AiActions } from "./useAiActions";

interface Latest {
  conflicts: ConflictRegion[];
  resolutions: ReadonlyMap<number, Resolution>;
  activeConflict: number;
  onResolve: (conflictId: number, resolution: Resolution | null) => void;
  onActiveConflictChange: (index: number) => void;
  ai: AiActions;
}

export function useRowActions(now: Latest, setEditing: Dispatch<SetStateAction<number | null>>) {
  const { conflicts, resolutions, activeConflict, onResolve, onActiveConflictChange, ai } = now;
  const latest = useRef({ conflicts, resolutions, activeConflict, onResolve, onActiveConflictChange, ai });
  useEffect(() => {
    latest.current = { conflicts, resolutions, activeConflict, onResolve, onActiveConflictChange, ai };
  });
  /** A change of the active conflict that started in the panes: it is in view already. */
  const fromPanesRef = useRef<number | null>(null);

  const actions = useMemo<RowActions>(() => {
    const activate = (index: number) => {
      if (index === latest.current.activeConflict) return;
      fromPanesRef.current = index;
      latest.current.onActiveConflictChange(index);
    };
    return {
      activate,
      choose(index, choice) {
        const { conflicts, resolutions, activeConflict, onResolve, onActiveConflictChange } = latest.current;
        const conflict = conflicts[index];
        if (!conflict) return;
        const resolution =
          choice === "theirs-first" ? theirsFirst(conflict) : choice === "split" ? splitResolution(conflict) : resolutionFor(conflict, choice);
        onResolve(conflict.id, resolution);
        const next = nextActiveAfterResolve(conflicts, resolutions, index, activeConflict);
        if (next !== activeConflict) onActiveConflictChange(next);
        if (choice === "split") setEditing(index);
      },
      undo(index) {
        const conflict = latest.current.conflicts[index];
        if (conflict) latest.current.onResolve(conflict.id, null);
        setEditing((e) => (e === index ? null : e));
      },
      aiResolve(index) {
        const conflict = latest.current.conflicts[index];
        if (conflict) void latest.current.ai.resolveConflict(conflict.id);
      },
      edit(index) {
        setEditing(index);
        if (index !== null) activate(index);
      },
      editText(index, text) {
        const { conflicts, onResolve } = latest.current;
        const conflict = conflicts[index];
        if (conflict) onResolve(conflict.id, { conflictId: conflict.id, choice: "custom", lines: text.split("\n") });
      },
    };
  }, [setEditing]);

  return { actions, fromPanesRef };
}

// The merge editor's keyboard: one window listener for the whole editor, reading the newest
// handlers and flags on each key, so that it never needs re-adding. Keys typed into a field
// are the field's.

import { useEffect, useLayoutEffect, useRef, type Dispatch, type SetStateAction } from "react";
import type { Choice } from "../model/types";

export interface MergeKeys {
  resolveActive: (choice: Exclude<Choice, "custom">) => void;
  undoActive: () => void;
  markResolved: () => Promise<void>;
  selectFile: (index: number) => void;
  activeIndex: number;
  conflictCount: number;
  shortcutsOpen: boolean;
  jumpOpen: boolean;
  search: { replace: boolean } | null;
  setActiveConflict: Dispatch<SetStateAction<number>>;
  setShortcutsOpen: Dispatch<SetStateAction<boolean>>;
  setJumpOpen: Dispatch<SetStateAction<boolean>>;
  setSearch: Dispatch<SetStateAction<{ replace: boolean } | null>>;
  setCloseDialogOpen: Dispatch<SetStateAction<boolean>>;
  setShowBase: Dispatch<SetStateAction<boolean>>;
}

export function useMergeKeys(keys: MergeKeys): void {
  const keyState = useRef(keys);
  useLayoutEffect(() => {
    keyState.current = keys;
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable)) return;
      const k = keyState.current;
      const mod = e.metaKey || e.ctrlKey;
      const plain = !mod && !e.altKey;
      const handled = () => e.preventDefault();
      if (e.altKey && !mod && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
        handled();
        k.setActiveConflict((i) => Math.max(0, Math.min(k.conflictCount - 1, i + (e.key === "ArrowUp" ? -1 : 1))));
        return;
      }
      if (plain && (e.key === "1" || e.key === "2" || e.key === "3")) {
        handled();
        k.resolveActive(e.key === "1" ? "ours" : e.key === "2" ? "theirs" : "both");
        return;
      }
      if (plain && e.key === "u") {
        handled();
        k.undoActive();
        return;
      }
      const key = e.key.toLowerCase();
      if (mod && key === "s") {
        handled();
        void k.markResolved();
        return;
      }
      if (plain && e.key === "?") {
        handled();
        k.setShortcutsOpen((open) => !open);
        return;
      }
      if (e.key === "Escape") {
        if (k.shortcutsOpen) k.setShortcutsOpen(false);
        else if (k.jumpOpen) k.setJumpOpen(false);
        else if (k.search) k.setSearch(null);
        else k.setCloseDialogOpen(false);
        return;
      }
      if (mod && key === "b") {
        handled();
        k.setShowBase((on) => !on);
      } else if (mod && key === "g") {
        handled();
        k.setJumpOpen((open) => !open);
      } else if (mod && key === "f") {
        handled();
        k.setSearch({ replace: false });
      } else if (mod && key === "h") {
        handled();
        k.setSearch({ replace: true });
      } else if (mod && (e.key === "[" || e.key === "]")) {
        handled();
        k.selectFile(k.activeIndex + (e.key === "[" ? -1 : 1));
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

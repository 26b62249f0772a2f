import { useCallback, useState } from "react";
import {
  clearSelection,
  clickRow,
  EMPTY_SELECTION,
  moveFocus,
  pruneSelection,
  selectAllIn,
  type ClickModifiers,
  type ListPaths,
  type ListSide,
  type Region,
  type SelectionState,
} from "./selection";
import { useLatest } from "./useLatest";

/**
 * The selection in the two file lists and the region the keys act on: paths that leave the
 * lists leave the selection too; the column's keys move the focus, select all and clear, and
 * the diff's keys select its text and clear.
 */
export function useStagingSelection(lists: ListPaths, selectDiffText: () => void) {
  const [selection, setSelection] = useState<SelectionState>(EMPTY_SELECTION);
  const latest = useLatest({ lists, selection });

  // Paths that left the lists leave the selections too, in the render that shows the new lists.
  const [prunedFor, setPrunedFor] = useState(lists);
  if (prunedFor !== lists) {
    setPrunedFor(lists);
    setSelection((s) => pruneSelection(s, lists));
  }

  const setRegion = useCallback((region: Region) => {
    setSelection((s) => (s.region === region ? s : { ...s, region }));
  }, []);

  const click = useCallback(
    (side: ListSide, path: string, modifiers: ClickModifiers) => {
      setSelection((s) => clickRow(s, latest.current.lists, side, path, modifiers));
    },
    [latest],
  );

  /** Drop the focus, keeping the selected rows. */
  const unfocus = useCallback(() => {
    setSelection((s) => (s.focus ? { ...s, focus: null } : s));
  }, []);

  const onColumnKeyDown = useCallback(
    (e: React.KeyboardEvent) => {
      if (!ownKey(e)) return;
      const command = e.metaKey || e.ctrlKey;
      if (e.key === "Escape") {
        setSelection(clearSelection);
        return;
      }
      if (command && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "a") {
        e.preventDefault();
        const region = latest.current.selection.region;
        if (region === "diff") selectDiffText();
        else setSelection((s) => selectAllIn(s, latest.current.lists, region));
        return;
      }
      if ((e.key === "ArrowUp" || e.key === "ArrowDown") && !command && !e.altKey) {
        e.preventDefault();
        setSelection((s) => moveFocus(s, latest.current.lists, e.key === "ArrowUp" ? -1 : 1));
      }
    },
    [latest, selectDiffText],
  );

  const onDiffKeyDown = useCallback(
    (e: React.KeyboardEvent) => {
      if (!ownKey(e)) return;
      if (e.key === "Escape") {
        setSelection(clearSelection);
      } else if ((e.metaKey || e.ctrlKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "a") {
        e.preventDefault();
        selectDiffText();
      }
    },
    [selectDiffText],
  );

  return { selection, setSelection, latestSelection: latest, setRegion, click, unfocus, onColumnKeyDown, onDiffKeyDown };
}

// Menus and lists drawn in portals still bubble their keys through a pane in React's tree;
// only presses inside the pane's own elements count.
function ownKey(e: React.KeyboardEvent): boolean {
  return !e.defaultPrevented && e.currentTarget.contains(e.target as Node);
}

import { useCallback, useRef, useState, type RefObject } from "react";
import { setMultiFileDragImage } from "./dragImage";
import {
  acceptsDrag,
  encodeDragPayload,
  resolveDragPayload,
  STAGING_DRAG_TYPE,
  type StagingDragPayload,
} from "./dragPayload";
import type { ClickModifiers, ListSide, SelectionState } from "./selection";

interface DragDeps {
  /** The column holding both lists; leaving it ends the drop highlight. */
  columnRef: RefObject<HTMLDivElement | null>;
  /** The staged pane: a drop above its lower edge lands there, any lower in the unstaged one. */
  stagedPaneRef: RefObject<HTMLDivElement | null>;
  selection: RefObject<{ selection: SelectionState }>;
  click: (side: ListSide, path: string, modifiers: ClickModifiers) => void;
  moveFiles: (paths: string[], target: ListSide) => Promise<void>;
}

/**
 * Dragging rows between the two lists: a row drags the selection it belongs to (or itself),
 * the pane under the pointer lights up when it would take the drop, and a drop onto the other
 * list moves the files.
 */
export function useStagingDrag({ columnRef, stagedPaneRef, selection, click, moveFiles }: DragDeps) {
  const [dropTarget, setDropTarget] = useState<ListSide | null>(null);
  // What a row of this page began dragging, trusted before the drag's own data; kept until the drag ends.
  const dragMemory = useRef<StagingDragPayload | null>(null);

  const dropTargetAt = (clientY: number): ListSide => {
    const pane = stagedPaneRef.current;
    if (!pane) return "unstaged";
    return clientY <= pane.getBoundingClientRect().bottom ? "staged" : "unstaged";
  };

  const payloadOf = (dt: DataTransfer) =>
    resolveDragPayload(dragMemory.current, dt, (side) => selection.current.selection.selected[side]);

  const onColumnDragOver = (e: React.DragEvent) => {
    const target = dropTargetAt(e.clientY);
    const payload = payloadOf(e.dataTransfer);
    if (!acceptsDrag(payload, [...e.dataTransfer.types], target)) {
      if (dropTarget !== null) setDropTarget(null);
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    if (dropTarget !== target) setDropTarget(target);
  };

  const onColumnDragLeave = (e: React.DragEvent) => {
    const next = e.relatedTarget as Node | null;
    if (!next || !columnRef.current?.contains(next)) setDropTarget(null);
  };

  const onColumnDrop = (e: React.DragEvent) => {
    e.preventDefault();
    const target = dropTargetAt(e.clientY);
    const payload = payloadOf(e.dataTransfer);
    dragMemory.current = null;
    setDropTarget(null);
    if (payload && payload.from !== target && payload.files.length > 0) void moveFiles(payload.files, target);
  };

  const onRowDragStart = useCallback(
    (side: ListSide, path: string, e: React.DragEvent) => {
      const selected = selection.current.selection.selected[side];
      const files = selected.includes(path) ? [...selected] : [path];
      const payload: StagingDragPayload = { from: side, files };
      const { custom, text } = encodeDragPayload(payload);
      e.dataTransfer.setData(STAGING_DRAG_TYPE, custom);
      e.dataTransfer.setData("text/plain", text);
      e.dataTransfer.effectAllowed = "move";
      dragMemory.current = payload;
      if (files.length > 1) setMultiFileDragImage(e.dataTransfer, files.length, side);
      if (!selected.includes(path)) click(side, path, { shift: false, toggle: false });
    },
    [selection, click],
  );

  const onRowDragEnd = useCallback(() => {
    setDropTarget(null);
    setTimeout(() => {
      dragMemory.current = null;
    }, 0);
  }, []);

  return { dropTarget, onColumnDragOver, onColumnDragLeave, onColumnDrop, onRowDragStart, onRowDragEnd };
}

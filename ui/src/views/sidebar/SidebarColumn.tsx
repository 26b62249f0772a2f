// The sidebar's column and its drag handle: the width follows the pointer at once and is
// stored 300 ms after the last change, so a drag writes the layout once.

import { useEffect, useRef, useState, type ReactNode } from "react";
import { clampSidebarWidth } from "@/frame/repo/layout";

export function SidebarColumn({ width, onWidth, children }: { width: number; onWidth: (width: number) => void; children: ReactNode }) {
  const [dragWidth, setDragWidth] = useState<number | null>(null);
  const save = useRef<number | null>(null);
  const onWidthRef = useRef(onWidth);
  useEffect(() => {
    onWidthRef.current = onWidth;
  });
  useEffect(
    () => () => {
      if (save.current !== null) window.clearTimeout(save.current);
    },
    [],
  );

  const startDrag = (e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = dragWidth ?? width;
    const body = document.body.style;
    const previous = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "col-resize";
    body.userSelect = "none";
    const move = (ev: PointerEvent) => {
      const next = clampSidebarWidth(startWidth + ev.clientX - startX);
      setDragWidth(next);
      if (save.current !== null) window.clearTimeout(save.current);
      save.current = window.setTimeout(() => {
        save.current = null;
        onWidthRef.current(next);
      }, 300);
    };
    const up = () => {
      body.cursor = previous.cursor;
      body.userSelect = previous.userSelect;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <>
      <div className="h-full min-h-0 shrink-0 overflow-hidden" style={{ width: dragWidth ?? width }}>
        {children}
      </div>
      <div
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize sidebar"
        onPointerDown={startDrag}
        className="w-[3px] shrink-0 cursor-col-resize bg-transparent hover:bg-brand/40"
      />
    </>
  );
}

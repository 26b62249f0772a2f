import { useRepoTab } from "@/state/repoTab";

export const BAR_MIN_HEIGHT = 80;
export const BAR_MAX_HEIGHT = 400;

export function clampBarHeight(height: number): number {
  if (!Number.isFinite(height)) return 120;
  return Math.min(BAR_MAX_HEIGHT, Math.max(BAR_MIN_HEIGHT, Math.round(height)));
}

/**
 * The commit bar's stored height, and the handler of its resize edge: dragging it up makes
 * the bar taller, and every step is stored.
 */
export function useBarHeight() {
  const { layout, updateLayout } = useRepoTab();
  const height = clampBarHeight(layout.stagingBottomHeight);
  const startResize = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startY = e.clientY;
    const startHeight = height;
    const body = document.body;
    const previous = { cursor: body.style.cursor, userSelect: body.style.userSelect };
    body.style.cursor = "row-resize";
    body.style.userSelect = "none";
    const onMove = (ev: MouseEvent) => {
      updateLayout({ stagingBottomHeight: clampBarHeight(startHeight - (ev.clientY - startY)) });
    };
    const onUp = () => {
      body.style.cursor = previous.cursor;
      body.style.userSelect = previous.userSelect;
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
  };
  return { height, startResize };
}

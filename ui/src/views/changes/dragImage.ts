// The picture under the pointer while several files are dragged between the lists: two
// stacked cards with the count and where the drop takes them.

import type { ListSide } from "./selection";

const FILE_ICON =
  '<svg xmlns="http://www.w3.org/2000/svg" width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8z"/><path d="M14 2v6h6"/></svg>';

const CARD = "absolute box-border h-[32px] w-[152px] rounded-md border border-border bg-background shadow-md";

/** Builds the two cards, hands them to the drag and removes them once the browser has its copy. */
export function setMultiFileDragImage(dataTransfer: DataTransfer, count: number, from: ListSide): void {
  if (typeof dataTransfer.setDragImage !== "function") return;
  const host = document.createElement("div");
  host.className = "pointer-events-none fixed text-foreground";
  host.style.cssText = "left:-1000px;top:-1000px;width:160px;height:44px;";

  const back = document.createElement("div");
  back.className = CARD;
  back.style.cssText = "left:4px;top:6px;";

  const front = document.createElement("div");
  front.className = `${CARD} flex items-center gap-1.5 px-2 text-xs`;
  front.style.cssText = "left:0;top:2px;";
  const icon = document.createElement("span");
  icon.className = "flex text-muted-foreground";
  icon.innerHTML = FILE_ICON;
  const label = document.createElement("span");
  label.className = "flex-1 font-medium";
  label.textContent = `${count} files`;
  const tag = document.createElement("span");
  tag.className =
    from === "unstaged"
      ? "rounded-sm bg-green-600 px-1 text-[10px] font-medium text-white"
      : "rounded-sm bg-muted px-1 text-[10px] font-medium text-muted-foreground";
  tag.textContent = from === "unstaged" ? "↑ stage" : "↓ unstage";
  front.append(icon, label, tag);

  host.append(back, front);
  document.body.append(host);
  dataTransfer.setDragImage(host, 76, 18);
  setTimeout(() => host.remove(), 0);
}

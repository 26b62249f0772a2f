// The merge editor's list of conflicted files: not started first, then partly resolved, then
// complete, each with its mark, count or kind; a right click fills or clears a file's choices.

import { Check, Circle, CircleDot, Filter } from "lucide-react";
import { useState, type Dispatch } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { Button } from "@/components/ui/button";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from "@/components/ui/context-menu";
import { wholeFileTag } from "@/lib/conflictKind";
import { acceptAllLabel, useSideWords } from "@/lib/sideWords";
import { cn } from "@/lib/utils";
import { isComplete } from "../model/merged";
import type { FileState } from "../model/types";
import { countText, easyHardText, fileMark, orderedFiles, previewText } from "./fileStates";
import { wholeFilePreview, type SessionAction, type WholeFile } from "./session";

export interface FileListProps {
  files: readonly string[];
  states: ReadonlyMap<string, FileState>;
  wholeFile: ReadonlyMap<string, WholeFile>;
  activeIndex: number;
  onSelect: (index: number) => void;
  dispatch: Dispatch<SessionAction>;
}

/** The list and the handle that sizes it. */
export function FileList({ files, states, wholeFile, activeIndex, onSelect, dispatch }: FileListProps) {
  const words = useSideWords();
  const [fileListWidth, setFileListWidth] = useState(220);
  const [onlyUnresolved, setOnlyUnresolved] = useState(false);
  const listed = orderedFiles(files, states).filter((f) => {
    if (!onlyUnresolved) return true;
    const s = states.get(f);
    return !s || !isComplete(s);
  });
  return (
    <>
      <ErrorBoundary label="FileListSidebar">
        <nav aria-label="Conflict files" className="flex shrink-0 flex-col border-r border-border" style={{ width: fileListWidth }}>
          <div className="flex h-8 items-center justify-between px-3 text-xs font-semibold">
            <span>Conflict Files</span>
            <Button
              size="icon-sm"
              variant={onlyUnresolved ? "secondary" : "ghost"}
              title={onlyUnresolved ? "Show all files" : "Show only unresolved"}
              aria-label={onlyUnresolved ? "Show all files" : "Show only unresolved"}
              onClick={() => setOnlyUnresolved((on) => !on)}
            >
              <Filter />
            </Button>
          </div>
          <ul role="listbox" aria-label="Conflict files" className="min-h-0 flex-1 overflow-auto text-xs">
            {listed.map((file) => {
              const state = states.get(file)!;
              const index = files.indexOf(file);
              const mark = fileMark(state);
              const count = countText(state);
              const whole = wholeFile.get(file);
              const tag = whole && !state.resolved ? wholeFileTag(whole.sides, whole.textMergeable, words) : null;
              return (
                <ContextMenu key={file}>
                  <ContextMenuTrigger asChild>
                    <li
                      role="option"
                      aria-selected={index === activeIndex}
                      title={wholeFile.has(file) && !state.resolved ? wholeFilePreview(wholeFile.get(file)!, words) : previewText(state)}
                      data-mark={mark}
                      className={cn(
                        "flex cursor-default items-center gap-2 px-3 py-1.5 hover:bg-accent",
                        index === activeIndex && "bg-accent",
                      )}
                      onClick={() => onSelect(index)}
                    >
                      <FileMarkIcon mark={mark} />
                      <span className="min-w-0 flex-1 truncate font-mono">{file}</span>
                      {tag && (
                        // A kind that names its side ("Deleted by the picked commit") gives way
                        // before the file's name does; its tooltip keeps it whole.
                        <span className="max-w-[50%] min-w-0 truncate text-[11px] text-muted-foreground" title={tag} data-testid="file-kind">
                          {tag}
                        </span>
                      )}
                      {!tag && count && (
                        <span
                          className={cn("tabular-nums", isComplete(state) ? "text-emerald-600" : "text-muted-foreground")}
                          title={easyHardText(state) || undefined}
                        >
                          {count}
                        </span>
                      )}
                    </li>
                  </ContextMenuTrigger>
                  <ContextMenuContent>
                    <ContextMenuItem onSelect={() => dispatch({ type: "resolveAll", file, choice: "ours" })}>
                      {acceptAllLabel(words, "ours")}
                    </ContextMenuItem>
                    <ContextMenuItem onSelect={() => dispatch({ type: "resolveAll", file, choice: "theirs" })}>
                      {acceptAllLabel(words, "theirs")}
                    </ContextMenuItem>
                    <ContextMenuItem onSelect={() => dispatch({ type: "reset", file })}>Reset All Resolutions</ContextMenuItem>
                    <ContextMenuItem onSelect={() => void navigator.clipboard?.writeText(file).catch(() => {})}>
                      Copy Path
                    </ContextMenuItem>
                  </ContextMenuContent>
                </ContextMenu>
              );
            })}
          </ul>
        </nav>
      </ErrorBoundary>
      <ResizeHandle width={fileListWidth} onWidth={setFileListWidth} />
    </>
  );
}

function FileMarkIcon({ mark }: { mark: "resolved" | "partial" | "unresolved" }) {
  if (mark === "resolved") return <Check className="size-3.5 text-emerald-600" aria-label="Resolved" />;
  if (mark === "partial") return <CircleDot className="size-3.5 text-amber-500" aria-label="Partial" />;
  return <Circle className="size-3.5 text-red-500" aria-label="Unresolved" />;
}

function ResizeHandle({ width, onWidth }: { width: number; onWidth: (w: number) => void }) {
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-valuenow={width}
      className="w-1 shrink-0 cursor-col-resize hover:bg-border"
      onPointerDown={(e) => {
        const startX = e.clientX;
        const move = (ev: PointerEvent) => onWidth(Math.max(120, Math.min(500, width + ev.clientX - startX)));
        const up = () => {
          window.removeEventListener("pointermove", move);
          window.removeEventListener("pointerup", up);
        };
        window.addEventListener("pointermove", move);
        window.addEventListener("pointerup", up);
      }}
    />
  );
}

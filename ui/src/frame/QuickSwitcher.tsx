import { Folder, FolderPlus, Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { shortcutHint } from "@/lib/shortcuts";
import { cn } from "@/lib/utils";
import { filterRecentRepos, folderName } from "@/state/tabs";

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Recent repositories, newest first. */
  recent: readonly string[];
  openPaths: ReadonlySet<string>;
  onChoose: (path: string) => void;
  onOpenFolder: () => void;
}

/** Next selection for the arrow keys: cyclic over the rows, the last row included. */
export function stepSelection(index: number, rowCount: number, step: 1 | -1): number {
  if (rowCount <= 0) return 0;
  return (index + step + rowCount) % rowCount;
}

export function QuickSwitcher({ open, onOpenChange, ...props }: Props) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent hideClose className="top-[18%] translate-y-0 gap-0 overflow-hidden p-0 sm:max-w-[480px]">
        <DialogTitle className="sr-only">Quick Switcher</DialogTitle>
        <DialogDescription className="sr-only">Open a recent repository</DialogDescription>
        {/* Mounted per opening: the query and the selection start empty each time. */}
        {open && <SwitcherBody {...props} close={() => onOpenChange(false)} />}
      </DialogContent>
    </Dialog>
  );
}

function SwitcherBody({ recent, openPaths, onChoose, onOpenFolder, close }: Omit<Props, "open" | "onOpenChange"> & { close: () => void }) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);

  const matches = useMemo(() => filterRecentRepos(recent, query), [recent, query]);
  const rowCount = matches.length + 1; // the last row opens the folder picker
  const current = Math.min(selected, rowCount - 1);

  useEffect(() => {
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);

  useEffect(() => {
    listRef.current?.querySelector(`[data-row="${current}"]`)?.scrollIntoView({ block: "nearest" });
  }, [current]);

  const choose = (index: number) => {
    close();
    if (index < matches.length) onChoose(matches[index]);
    else onOpenFolder();
  };

  return (
    <div
      onKeyDown={(e) => {
        if (e.key === "ArrowDown" || e.key === "ArrowUp") {
          e.preventDefault();
          setSelected(stepSelection(current, rowCount, e.key === "ArrowDown" ? 1 : -1));
        } else if (e.key === "Enter") {
          e.preventDefault();
          choose(current);
        }
      }}
    >
      <div className="flex items-center gap-2 border-b border-border px-3">
        <Search className="size-4 shrink-0 text-muted-foreground" />
        <input
          ref={inputRef}
          aria-label="Search repos"
          placeholder="Search repos..."
          className="h-11 min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:text-muted-foreground"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
        />
        <kbd className="shrink-0 rounded border border-border px-1.5 font-mono text-[10px] text-muted-foreground">
          {shortcutHint("⌘O")}
        </kbd>
      </div>
      <div ref={listRef} role="listbox" aria-label="Recent repositories" className="max-h-[360px] overflow-y-auto p-1">
        {query.trim() !== "" && matches.length === 0 && (
          <p className="px-3 py-4 text-center text-sm text-muted-foreground">No matching repos found</p>
        )}
        {matches.map((path, index) => {
          const isOpen = openPaths.has(path);
          return (
            <div
              key={path}
              role="option"
              aria-selected={index === current}
              data-row={index}
              onMouseMove={() => index !== current && setSelected(index)}
              onClick={() => choose(index)}
              className={cn("flex items-center gap-2.5 rounded-sm px-2 py-1.5", index === current && "bg-accent text-accent-foreground")}
            >
              <Folder className={cn("size-4 shrink-0", isOpen ? "text-green-600 dark:text-green-500" : "text-muted-foreground")} />
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-1.5">
                  <span className="truncate text-sm font-medium">{folderName(path)}</span>
                  {isOpen && <span className="text-[10px] text-green-600 dark:text-green-500">open</span>}
                </div>
                <div className="truncate font-mono text-[11px] text-muted-foreground">{path}</div>
              </div>
            </div>
          );
        })}
        <div
          role="option"
          aria-selected={current === matches.length}
          data-row={matches.length}
          onMouseMove={() => current !== matches.length && setSelected(matches.length)}
          onClick={() => choose(matches.length)}
          className={cn(
            "flex items-center gap-2.5 rounded-sm px-2 py-2 text-sm",
            current === matches.length && "bg-accent text-accent-foreground",
          )}
        >
          <FolderPlus className="size-4 shrink-0 text-muted-foreground" />
          Open folder...
        </div>
      </div>
    </div>
  );
}

import { useEffect, useRef, useState } from "react";
import { Spinner } from "@/components/ui/spinner";
import { errorMessage } from "@/lib/errors";
import type { FileHistoryEntry } from "@/lib/types";
import { cn } from "@/lib/utils";
import { readFileDiffAtCommit, readFileHistory } from "@/data/detail";
import { LoadCounter, moveHistory, patchLineKind, type PatchLineKind } from "./rules";

export interface FileHistoryViewProps {
  repoPath: string;
  filePath: string;
  onSelectCommit?: (hash: string) => void;
}

interface Loaded {
  key: string;
  entries: FileHistoryEntry[] | null;
  error: string | null;
}

interface DiffText {
  hash: string;
  text: string | null;
}

const LINE_LOOK: Record<PatchLineKind, string> = {
  added: "bg-green-500/10 text-green-700 dark:text-green-400",
  removed: "bg-red-500/10 text-red-700 dark:text-red-400",
  hunk: "bg-blue-500/10 text-blue-700 dark:text-blue-400",
  plain: "",
};

/** The commits that touched a file, newest first, and the file's diff at the chosen one. */
export function FileHistoryView({ repoPath, filePath, onSelectCommit }: FileHistoryViewProps) {
  const key = `${repoPath}\n${filePath}`;
  const [loaded, setLoaded] = useState<Loaded>({ key: "", entries: null, error: null });
  const [selected, setSelected] = useState<{ key: string; index: number } | null>(null);
  const [diff, setDiff] = useState<DiffText | null>(null);
  const historyLoads = useRef(new LoadCounter());
  const diffLoads = useRef(new LoadCounter());
  const listRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const current = historyLoads.current.begin();
    readFileHistory(repoPath, filePath).then(
      (entries) => current() && setLoaded({ key, entries, error: null }),
      (e: unknown) => current() && setLoaded({ key, entries: null, error: errorMessage(e) }),
    );
  }, [key, repoPath, filePath]);

  const mine = loaded.key === key ? loaded : null;
  const entries = mine?.entries ?? [];
  const index = selected?.key === key ? selected.index : null;
  const entry = index === null ? null : (entries[index] ?? null);
  const hash = entry?.hash ?? null;

  useEffect(() => {
    if (hash === null) {
      diffLoads.current.invalidate();
      return;
    }
    const current = diffLoads.current.begin();
    readFileDiffAtCommit(repoPath, filePath, hash).then(
      (text) => current() && setDiff({ hash, text }),
      (e: unknown) => current() && setDiff({ hash, text: `Error: ${errorMessage(e)}` }),
    );
  }, [repoPath, filePath, hash]);

  const choose = (next: number | null, focus: boolean) => {
    if (next === null) return;
    setSelected({ key, index: next });
    const target = entries[next];
    if (target) onSelectCommit?.(target.hash);
    const list = listRef.current;
    list?.querySelector<HTMLElement>(`[data-index="${next}"]`)?.scrollIntoView({ block: "nearest" });
    if (focus) list?.focus();
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
    e.preventDefault();
    choose(moveHistory(entries.length, index, e.key === "ArrowUp" ? -1 : 1), false);
  };

  if (!mine) {
    return (
      <div className="flex h-full items-center justify-center gap-2 text-xs text-muted-foreground">
        <Spinner />
        Loading history...
      </div>
    );
  }
  if (mine.error !== null) return <div className="p-3 text-xs text-red-600 dark:text-red-500">{mine.error}</div>;
  if (entries.length === 0) {
    return <div className="flex h-full items-center justify-center text-xs text-muted-foreground">No history</div>;
  }

  const shownDiff = diff !== null && diff.hash === hash ? diff.text : null;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div
        ref={listRef}
        tabIndex={0}
        role="listbox"
        aria-label={`History of ${filePath}`}
        className={cn("overflow-auto outline-none", entry ? "max-h-[40%] shrink-0" : "min-h-0 flex-1")}
        onKeyDown={onKeyDown}
      >
        {entries.map((e, i) => (
          <div
            key={`${e.hash}:${i}`}
            role="option"
            aria-selected={i === index}
            data-index={i}
            className={cn(
              "flex h-6 cursor-default items-center gap-2 px-2 text-xs",
              i === index ? "bg-sky-500/20" : "hover:bg-accent",
            )}
            onClick={() => choose(i, true)}
          >
            <span className="shrink-0 font-mono text-sky-600 dark:text-sky-400">{e.shortHash}</span>
            <span className="min-w-0 flex-1 truncate">{e.message.split("\n", 1)[0]}</span>
            <span className="max-w-[30%] shrink-0 truncate text-muted-foreground">{e.author}</span>
            <span className="shrink-0 text-muted-foreground">{e.date}</span>
          </div>
        ))}
      </div>
      {entry && (
        <div className="flex min-h-0 flex-1 flex-col border-t border-border">
          <div className="flex h-7 shrink-0 items-center border-b border-border px-2 text-xs font-semibold">
            Diff at {entry.shortHash}
          </div>
          <div className="min-h-0 flex-1 overflow-auto font-mono text-xs" aria-label="History diff">
            {shownDiff === null ? (
              <div className="p-2 text-muted-foreground">Loading diff...</div>
            ) : (
              shownDiff.split("\n").map((line, i) => (
                <div key={i} className={cn("whitespace-pre px-2", LINE_LOOK[patchLineKind(line)])}>
                  {line || " "}
                </div>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}

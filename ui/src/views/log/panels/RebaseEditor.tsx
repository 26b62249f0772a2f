import { ChevronDown, GripVertical } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Spinner } from "@/components/ui/spinner";
import { Textarea } from "@/components/ui/textarea";
import { errorMessage } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import { cn } from "@/lib/utils";
import { commitMessage, interactiveRebase } from "@/data/logPanels";
import {
  instructionLines,
  isUnchanged,
  moveRow,
  REBASE_ACTIONS,
  rebaseProblem,
  rewordMessages,
  setAction,
  setNewMessage,
  type RebaseAction,
  type RebaseRow,
} from "./rebaseTodo";

const ACTION_CLASS: Record<RebaseAction, string> = {
  pick: "text-foreground",
  reword: "text-blue-600 dark:text-blue-400",
  squash: "text-purple-600 dark:text-purple-400",
  fixup: "text-purple-600 dark:text-purple-400",
  edit: "text-amber-600 dark:text-amber-400",
  drop: "text-destructive",
};

export interface RebaseEditorProps {
  repoPath: string;
  /** The commit the rewritten ones go on top of. */
  onto: string;
  /** Oldest first, every one "pick". */
  initialRows: readonly RebaseRow[];
  onCancel: () => void;
  onDone: () => void;
}

/**
 * The todo of an interactive rebase as rows: drag a row to reorder, pick an action per row,
 * give a reworded commit its new message.
 */
export function RebaseEditor({ repoPath, onto, initialRows, onCancel, onDone }: RebaseEditorProps) {
  const [rows, setRows] = useState<RebaseRow[]>(() => [...initialRows]);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  // The whole messages of reworded commits, loaded when a row first turns to "reword".
  const [fullMessages, setFullMessages] = useState<Record<string, string>>({});
  const asked = useRef(new Set<string>());
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const unchanged = isUnchanged(rows, initialRows);
  const problem = rebaseProblem(rows);
  const n = rows.length;

  const choose = (hash: string, action: RebaseAction) => {
    setRows((r) => setAction(r, hash, action));
    if (action === "reword" && !asked.current.has(hash)) {
      asked.current.add(hash);
      commitMessage(repoPath, hash).then(
        (message) => {
          if (mounted.current) setFullMessages((m) => ({ ...m, [hash]: message.replace(/\n+$/, "") }));
        },
        () => {},
      );
    }
  };

  const start = async () => {
    if (running || unchanged || problem) return;
    setRunning(true);
    setError(null);
    try {
      const answer = await interactiveRebase(repoPath, onto, instructionLines(rows), rewordMessages(rows));
      if (answer.success === false) {
        if (mounted.current) setError(answer.message ?? "Rebase failed");
        void announceRefresh(repoPath, "mutation", ["status", "log", "sidebar-core"]);
        return;
      }
      void announceRefresh(repoPath, "mutation", ["status", "log", "sidebar-core"]);
      onDone();
    } catch (e) {
      if (mounted.current) setError(errorMessage(e));
    } finally {
      if (mounted.current) setRunning(false);
    }
  };

  const dragOver = (overHash: string) => {
    if (!dragging || dragging === overHash) return;
    setRows((r) => moveRow(r, r.findIndex((x) => x.hash === dragging), r.findIndex((x) => x.hash === overHash)));
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-panel="rebase">
      <div className="flex h-9 shrink-0 items-center gap-2 border-b border-border px-3">
        <span className="text-sm font-semibold">Interactive Rebase</span>
        <span className="text-xs text-muted-foreground">
          {n} commit{n === 1 ? "" : "s"}
        </span>
        <span className="flex-1" />
        <Button size="sm" variant="ghost" onClick={onCancel} disabled={running}>
          Cancel
        </Button>
        <Button size="sm" variant="brand" onClick={() => void start()} disabled={running || unchanged || problem !== null}>
          {running && <Spinner className="size-3" />}
          Start Rebase
        </Button>
      </div>
      <div className="shrink-0 border-b border-amber-500/30 bg-amber-500/10 px-3 py-1.5 text-xs text-amber-700 dark:text-amber-400">
        This rewrites history. Do not rebase commits that have been pushed and shared with others.
      </div>
      <div className="min-h-0 flex-1 overflow-auto" role="list" aria-label="Rebase commits">
        {rows.map((row) => (
          <div
            key={row.hash}
            role="listitem"
            data-hash={row.hash}
            data-action={row.action}
            draggable={!running}
            onDragStart={(e) => {
              e.dataTransfer.effectAllowed = "move";
              e.dataTransfer.setData("text/plain", row.hash);
              setDragging(row.hash);
            }}
            onDragOver={(e) => {
              e.preventDefault();
              dragOver(row.hash);
            }}
            onDrop={(e) => e.preventDefault()}
            onDragEnd={() => setDragging(null)}
            className={cn(
              "border-b border-border/60 px-2 py-1 text-xs",
              dragging === row.hash && "bg-accent/60",
            )}
          >
            <div className="flex items-center gap-2">
              <GripVertical className="size-3.5 shrink-0 cursor-grab text-muted-foreground" aria-label="Drag to reorder" />
              <DropdownMenu>
                <DropdownMenuTrigger asChild>
                  <button
                    type="button"
                    disabled={running}
                    aria-label={`Action for ${row.shortHash}`}
                    className={cn(
                      "flex w-20 shrink-0 items-center justify-between rounded-sm border border-border px-1.5 py-0.5 font-medium capitalize",
                      ACTION_CLASS[row.action],
                    )}
                  >
                    {row.action}
                    <ChevronDown className="size-3 opacity-60" />
                  </button>
                </DropdownMenuTrigger>
                <DropdownMenuContent align="start">
                  {REBASE_ACTIONS.map(({ action, label }) => (
                    <DropdownMenuItem key={action} onSelect={() => choose(row.hash, action)}>
                      <span className={ACTION_CLASS[action]}>{label}</span>
                    </DropdownMenuItem>
                  ))}
                </DropdownMenuContent>
              </DropdownMenu>
              <span className="shrink-0 font-mono text-muted-foreground">{row.shortHash}</span>
              <span className={cn("truncate", row.action === "drop" && "text-muted-foreground line-through opacity-60")}>
                {row.message}
              </span>
            </div>
            {row.action === "reword" && (
              <Textarea
                aria-label={`New message for ${row.shortHash}`}
                className="mt-1 ml-[7.5rem] min-h-14 w-[calc(100%-7.5rem)] font-mono text-xs"
                disabled={running}
                value={row.newMessage ?? fullMessages[row.hash] ?? row.message}
                onChange={(e) => setRows((r) => setNewMessage(r, row.hash, e.target.value))}
              />
            )}
          </div>
        ))}
        {(error || problem) && (
          <div role="alert" className="px-3 py-2 text-xs whitespace-pre-wrap text-destructive">
            {error ?? problem}
          </div>
        )}
      </div>
    </div>
  );
}

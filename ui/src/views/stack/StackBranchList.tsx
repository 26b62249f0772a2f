// The open stack's branches in order: drag or the arrows to reorder, and removal from the stack.

import { ArrowDown, ArrowUp, Check, GitBranch, GripVertical, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { openUrl } from "@/lib/ipc";
import type { StackStatus } from "@/lib/types";
import { cn } from "@/lib/utils";
import { branchBadge, dropMark, plural, prTone } from "./rules";
import type { BranchDrag } from "./useStackView";

export function StackBranchList({
  status,
  currentBranch,
  drag,
  setDrag,
  reorder,
  remove,
}: {
  status: StackStatus;
  currentBranch: string | null;
  drag: BranchDrag | null;
  setDrag: (drag: BranchDrag | null) => void;
  reorder: (from: number, to: number) => void;
  remove: (branch: string) => void;
}) {
  return (
    <ul className="flex flex-col gap-1" aria-label="Stack branches" onDragLeave={(e) => {
      if (drag && !e.currentTarget.contains(e.relatedTarget as Node | null)) setDrag({ ...drag, target: null });
    }}>
      {status.branches.map((b, i) => {
        const badge = branchBadge(b);
        const below = i === 0 ? status.base : status.branches[i - 1].name;
        const mark = drag && drag.target === i ? dropMark(drag.source, i) : null;
        const current = b.name === currentBranch;
        return (
          <li
            key={b.name}
            draggable
            onDragStart={(e) => {
              e.dataTransfer.effectAllowed = "move";
              setDrag({ source: i, target: null });
            }}
            onDragOver={(e) => {
              if (!drag) return;
              e.preventDefault();
              if (drag.target !== i) setDrag({ ...drag, target: i });
            }}
            onDrop={(e) => {
              e.preventDefault();
              const from = drag?.source;
              setDrag(null);
              if (from !== undefined && from !== i) reorder(from, i);
            }}
            onDragEnd={() => setDrag(null)}
            className={cn(
              "group rounded-md border border-border p-2",
              mark === "above" && "border-t-2 border-t-brand",
              mark === "below" && "border-b-2 border-b-brand",
            )}
          >
            <div className="flex items-center gap-2">
              <GripVertical className="size-3.5 cursor-grab text-muted-foreground opacity-0 group-hover:opacity-100" />
              <span className="flex size-5 items-center justify-center rounded-full bg-muted text-[11px]">{b.position}</span>
              <GitBranch className="size-3.5 text-muted-foreground" />
              <span className={cn("min-w-0 flex-1 truncate font-medium", current && "font-bold text-brand")}>
                {b.name}
                {current && " (current)"}
              </span>
              {b.pr && (
                <button type="button" className={cn("text-xs hover:underline", prTone(b.pr))} onClick={() => void openUrl(b.pr!.url)}>
                  #{b.pr.number}
                </button>
              )}
              {badge?.kind === "ok" ? (
                <Check aria-label="up to date" className="size-3.5 text-green-600" />
              ) : (
                badge && (
                  <span
                    className={cn(
                      "text-xs",
                      badge.kind === "missing" || badge.kind === "conflict" ? "text-red-600 dark:text-red-400" : "text-amber-600 dark:text-amber-400",
                    )}
                  >
                    {badge.text}
                  </span>
                )
              )}
              <span className="flex gap-0.5 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
                <Button variant="ghost" size="icon-sm" aria-label="Move up" disabled={i === 0} onClick={() => reorder(i, i - 1)}>
                  <ArrowUp className="size-3.5" />
                </Button>
                <Button
                  variant="ghost"
                  size="icon-sm"
                  aria-label="Move down"
                  disabled={i === status.branches.length - 1}
                  onClick={() => reorder(i, i + 1)}
                >
                  <ArrowDown className="size-3.5" />
                </Button>
                <Button
                  variant="ghost"
                  size="icon-sm"
                  aria-label="Remove from stack"
                  // The last branch is the stack itself: deleting the stack is the way to let it go.
                  disabled={status.branches.length <= 1}
                  title={status.branches.length <= 1 ? "A stack needs at least one branch; delete the stack instead" : undefined}
                  onClick={() => remove(b.name)}
                >
                  <X className="size-3.5" />
                </Button>
              </span>
            </div>
            {b.existsLocally && (
              <div className="pl-7 text-[11px] text-muted-foreground">
                <span className="text-green-600">+{b.diffStats.additions}</span>{" "}
                <span className="text-red-600">-{b.diffStats.deletions}</span> {plural(b.diffStats.files, "file")}
                {b.commitsAhead > 0 && ` · ${plural(b.commitsAhead, "commit")} ahead of ${below}`}
              </div>
            )}
          </li>
        );
      })}
    </ul>
  );
}

import { Check, ChevronDown, GitBranch, Shield } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Spinner } from "@/components/ui/spinner";
import { notifySuccess, repoNameOf, reportError, uiLog } from "@/lib/errors";
import { checkoutBranchTo, readBranchList } from "@/data/branches";
import { headLabel, NO_COMMITS_YET } from "@/lib/headLabel";
import { emit } from "@/lib/ipc";
import { announceMutation } from "@/lib/refresh";
import type { BranchRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";

/** The rows whose name holds the filter text, ignoring case. */
export function filterBranches(rows: readonly BranchRow[], filter: string): BranchRow[] {
  const needle = filter.toLowerCase();
  return rows.filter((r) => r.name.toLowerCase().includes(needle));
}

/** The rows a user can switch to: every shown row but the current branch. */
export function choosableBranches(shown: readonly BranchRow[]): BranchRow[] {
  return shown.filter((r) => !r.current);
}

/**
 * The highlight after an arrow key: `step` rows on among `count` choosable rows, wrapping
 * around at either end; 0 while there is nothing to choose.
 */
export function movedHighlight(highlight: number, step: 1 | -1, count: number): number {
  if (count === 0) return 0;
  return (((highlight + step) % count) + count) % count;
}

/** The branch Enter switches to: the highlighted choosable row (the only one when one is left). */
export function enterChoice(shown: readonly BranchRow[], highlight: number): string | null {
  const choosable = choosableBranches(shown);
  if (choosable.length === 0) return null;
  return choosable[Math.min(Math.max(highlight, 0), choosable.length - 1)].name;
}

interface SwitchArgs {
  repoPath: string;
  branch: string;
  previous: string | null;
  patchStatus: (fields: { branch: string }) => void;
  burstPoll: () => void;
  close: () => void;
}

async function switchBranch({ repoPath, branch, previous, patchStatus, burstPoll, close }: SwitchArgs): Promise<void> {
  const repo = repoNameOf(repoPath);
  uiLog("git", "Switching branch via toolbar", { repo, branch });
  const started = performance.now();
  try {
    await checkoutBranchTo(repoPath, branch);
    uiLog("git", "Branch switched via toolbar", { repo, branch, ms: Math.round(performance.now() - started) });
    close();
    patchStatus({ branch });
    if (previous) void emit("branch-patch", { branch: previous, current: false }).catch(() => {});
    void emit("branch-patch", { branch, current: true }).catch(() => {});
    void announceMutation(repoPath);
    burstPoll();
    notifySuccess("Switched branch", branch);
  } catch (error) {
    reportError("Checkout failed", error, { repoName: repo });
  }
}

/** The Toolbar's branch switcher: the current branch, and a filtered list to switch to. */
export function BranchSwitcher({ repoPath }: { repoPath: string }) {
  const { status, patchStatus, burstPoll, protectedBranches } = useRepoTab();
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [highlight, setHighlight] = useState(0);
  const [rows, setRows] = useState<BranchRow[] | null>(null);
  const [switching, setSwitching] = useState<string | null>(null);
  const guard = useRef(false);
  const detached = status?.detachedAt ?? null;
  const head = status ? headLabel(status) : null;

  const openChange = (next: boolean) => {
    setOpen(next);
    if (!next) return;
    setFilter("");
    setHighlight(0);
    readBranchList(repoPath).then(
      (answer) => setRows(Array.isArray(answer) ? (answer as BranchRow[]) : (answer?.branches ?? [])),
      (error: unknown) => reportError("Failed to load branches", error, { repoName: repoNameOf(repoPath) }),
    );
  };

  const choose = async (branch: string) => {
    if (guard.current) return;
    guard.current = true;
    setSwitching(branch);
    try {
      await switchBranch({ repoPath, branch, previous: status?.branch ?? null, patchStatus, burstPoll, close: () => setOpen(false) });
    } finally {
      guard.current = false;
      setSwitching(null);
    }
  };

  const shown = rows ? filterBranches(rows, filter) : [];
  const choosable = choosableBranches(shown);
  const highlighted = switching === null ? enterChoice(shown, highlight) : null;

  const onFilterKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight((h) => movedHighlight(Math.min(h, Math.max(choosable.length - 1, 0)), e.key === "ArrowDown" ? 1 : -1, choosable.length));
    } else if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      if (highlighted !== null) void choose(highlighted);
    }
  };

  return (
    <Popover open={open} onOpenChange={openChange}>
      <PopoverTrigger asChild>
        <button
          type="button"
          aria-label="Switch branch"
          title={head?.text}
          className="flex min-w-0 items-center gap-1.5 rounded-sm px-1.5 py-0.5 text-[12px] font-medium hover:bg-accent"
        >
          <GitBranch className="size-3.5 shrink-0 text-muted-foreground" />
          {detached ? (
            <span className="truncate">
              <span className="text-amber-500">HEAD</span> <span className="font-mono text-muted-foreground">({detached.slice(0, 7)})</span>
            </span>
          ) : head?.kind === "unborn" ? (
            <span className="truncate">
              {head.branch} <span className="font-normal text-muted-foreground">— {NO_COMMITS_YET}</span>
            </span>
          ) : (
            <span className="truncate">{status?.branch ?? ""}</span>
          )}
          <ChevronDown className="size-3 shrink-0 text-muted-foreground" />
        </button>
      </PopoverTrigger>
      <PopoverContent align="start" className="w-72 p-0">
        <input
          autoFocus
          aria-label="Filter branches"
          placeholder="Filter branches..."
          value={filter}
          onChange={(e) => {
            setFilter(e.target.value);
            setHighlight(0);
          }}
          onKeyDown={onFilterKeyDown}
          className="h-8 w-full border-b border-border bg-transparent px-3 text-xs outline-none"
        />
        <div role="listbox" aria-label="Branches" className="max-h-72 overflow-y-auto p-1">
          {rows === null ? (
            <div className="px-2 py-1.5 text-xs text-muted-foreground">Loading...</div>
          ) : rows.length === 0 ? (
            // A repository without commits has no branch to switch to yet.
            <div className="px-2 py-1.5 text-xs text-muted-foreground">No branches yet</div>
          ) : shown.length === 0 ? (
            <div className="px-2 py-1.5 text-xs text-muted-foreground">No matching branches</div>
          ) : (
            shown.map((row) => {
              const disabled = row.current || switching !== null;
              return (
                <button
                  key={row.name}
                  type="button"
                  role="option"
                  aria-selected={row.current}
                  disabled={disabled}
                  onClick={() => void choose(row.name)}
                  onMouseEnter={() => {
                    const index = choosable.indexOf(row);
                    if (index >= 0) setHighlight(index);
                  }}
                  data-highlighted={row.name === highlighted ? "" : undefined}
                  className={cn(
                    "flex w-full items-center gap-2 rounded-sm px-2 py-1 text-left text-xs hover:bg-accent disabled:pointer-events-none",
                    row.name === highlighted && "bg-accent",
                    disabled && !row.current && "opacity-50",
                  )}
                >
                  {switching === row.name ? (
                    <Spinner className="size-3.5" />
                  ) : row.current ? (
                    <Check className="size-3.5 text-green-500" />
                  ) : protectedBranches.includes(row.name) ? (
                    <Shield className="size-3.5 text-blue-500" />
                  ) : (
                    <GitBranch className="size-3.5 text-muted-foreground" />
                  )}
                  <span className="min-w-0 flex-1 truncate">{row.name}</span>
                  {row.current && <span className="text-[10px] text-muted-foreground">current</span>}
                </button>
              );
            })
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}

import { ArrowDown, ArrowUp, GitBranch, GripVertical, Plus, Sparkles, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { readBranchList } from "@/data/branches";
import { createStack, suggestStacks } from "@/data/stacks";
import { errorMessage, repoNameOf, reportError } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import type { StackSuggestion } from "@/lib/types";
import { cn } from "@/lib/utils";
import { notify } from "@/views/branches/sync";
import {
  availableBranches,
  baseChoices,
  branchRowsOf,
  canCreate,
  createRequest,
  defaultBase,
  moveBranch,
  plural,
  shortName,
} from "./rules";

export interface StackCreateDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  repoPath: string;
  protectedBranches: readonly string[];
  currentBranch: string | null;
  /** The repository's default branch, when known. */
  defaultBranch: string | null;
  /** The view's single error text: the dialog shows it and sets it on a failed create. */
  error: string | null;
  onError: (text: string | null) => void;
  /** After a create: the view reloads its list. */
  onCreated: () => void;
}

export function StackCreateDialog(props: StackCreateDialogProps) {
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      {/* Mounted only while open, so each opening starts empty and loads the branches afresh. */}
      {props.open && <CreateForm {...props} />}
    </Dialog>
  );
}

function CreateForm({
  onOpenChange,
  repoPath,
  protectedBranches,
  currentBranch,
  defaultBranch,
  error,
  onError,
  onCreated,
}: StackCreateDialogProps) {
  const [name, setName] = useState("");
  const [base, setBase] = useState("");
  const [chosen, setChosen] = useState<string[]>([]);
  const [branches, setBranches] = useState<{ name: string; current: boolean }[]>([]);
  const [branchesLoading, setBranchesLoading] = useState(true);
  const [filter, setFilter] = useState("");
  const [detecting, setDetecting] = useState(false);
  const [suggestions, setSuggestions] = useState<StackSuggestion[]>([]);
  const [creating, setCreating] = useState(false);
  const [dragFrom, setDragFrom] = useState<number | null>(null);
  const repo = repoNameOf(repoPath);

  useEffect(() => {
    let live = true;
    readBranchList(repoPath)
      .then(
        (answer) => live && setBranches(branchRowsOf(answer)),
        () => {},
      )
      .finally(() => live && setBranchesLoading(false));
    return () => {
      live = false;
    };
  }, [repoPath]);

  const baseInput = { protectedBranches, current: currentBranch, local: branches.map((b) => b.name), defaultBranch };
  const bases = baseChoices(baseInput);

  const detect = async () => {
    setDetecting(true);
    try {
      const { suggestions: found } = await suggestStacks(repoPath, [...protectedBranches]);
      if (found.length === 0) {
        notify("No stacks detected", "Could not find branches that form sequential chains. Add branches manually.");
      }
      setSuggestions(found);
    } catch (e) {
      reportError("Detection failed", e, { repoName: repo });
    } finally {
      setDetecting(false);
    }
  };

  const choose = (s: StackSuggestion) => {
    setName(s.name);
    setBase(s.base);
    setChosen([...s.branches]);
    setSuggestions([]);
  };

  const create = async () => {
    if (!canCreate(name, chosen, creating)) return;
    const request = createRequest(name, base, chosen, defaultBase(baseInput));
    if (!request.ok) {
      onError(request.error);
      return;
    }
    setCreating(true);
    try {
      await createStack(repoPath, request.name, request.base, request.branches);
      onError(null);
      onOpenChange(false);
      onCreated();
      void announceRefresh(repoPath, "mutation", ["stacks"]);
      notify("Stack created", `'${request.name}' with ${plural(request.branches.length, "branch", "branches")}`);
    } catch (e) {
      onError(errorMessage(e));
    } finally {
      setCreating(false);
    }
  };

  const available = availableBranches(branches, chosen, base, filter, protectedBranches);
  const move = (from: number, to: number) => setChosen((c) => moveBranch(c, from, to));

  return (
    <DialogContent className="max-h-[90vh] overflow-hidden sm:max-w-4xl">
      <DialogHeader>
        <DialogTitle>Create Stack</DialogTitle>
        <DialogDescription>Group related branches into a chain. Each branch builds on the one before it.</DialogDescription>
      </DialogHeader>
      <div className="grid min-h-0 grid-cols-[1fr_240px] gap-4 overflow-hidden">
        <div className="flex min-h-0 flex-col gap-3 overflow-y-auto pr-1 text-sm">
          <div>
            <Button
              size="sm"
              variant="outline"
              disabled={detecting || branchesLoading}
              onClick={() => void detect()}
            >
              {detecting ? <Spinner /> : <Sparkles className="size-3.5" />}
              {detecting ? "Analyzing branches..." : "Auto-detect stacks"}
            </Button>
          </div>
          {suggestions.length > 0 && (
            <div className="flex flex-col gap-1">
              <div className="text-xs font-medium">Detected {plural(suggestions.length, "possible stack")}</div>
              {suggestions.map((s) => (
                <button
                  key={`${s.name}\u0000${s.base}`}
                  type="button"
                  className="flex flex-col gap-1 rounded-md border border-border p-2 text-left hover:bg-accent"
                  onClick={() => choose(s)}
                >
                  <span className="flex items-center gap-2 text-xs">
                    <span className="font-semibold">{s.name}</span>
                    <span className="text-muted-foreground">
                      {plural(s.branches.length, "branch", "branches")} → {s.base}
                    </span>
                  </span>
                  <span className="flex flex-wrap gap-1">
                    {s.branches.map((b, i) => (
                      <span key={b} className="rounded bg-muted px-1.5 py-0.5 text-[11px]">
                        {i + 1}. {shortName(b)}
                      </span>
                    ))}
                  </span>
                </button>
              ))}
            </div>
          )}

          <label className="flex flex-col gap-1">
            <span className="text-xs font-medium">Stack name</span>
            <Input value={name} onChange={(e) => setName(e.target.value)} placeholder="e.g. auth-overhaul" aria-label="Stack name" />
          </label>

          <div className="flex flex-col gap-1">
            <span className="text-xs font-medium">Base branch</span>
            <div className="flex flex-wrap items-center gap-1">
              {bases.map((b) => (
                <button
                  key={b}
                  type="button"
                  aria-pressed={base.trim() === b}
                  onClick={() => setBase(b)}
                  className={cn(
                    "rounded-full border px-2 py-0.5 font-mono text-xs",
                    base.trim() === b ? "border-brand bg-brand/15 text-brand" : "border-border hover:bg-accent",
                  )}
                >
                  {b}
                </button>
              ))}
              <Input
                value={base}
                onChange={(e) => setBase(e.target.value)}
                placeholder="or type..."
                aria-label="Base branch"
                className="h-7 w-40 text-xs"
              />
            </div>
          </div>

          <div className="flex flex-col gap-1">
            <span className="text-xs font-medium">
              Stack branches <span className="text-muted-foreground">({chosen.length} selected)</span>
            </span>
            {chosen.length === 0 ? (
              <div className="rounded-md border border-dashed border-border p-3 text-center text-xs text-muted-foreground">
                No branches added yet. Click branches below to add them.
              </div>
            ) : (
              <ol aria-label="Chosen branches" className="flex flex-col gap-1">
                {chosen.map((b, i) => (
                  <li
                    key={b}
                    draggable
                    onDragStart={(e) => {
                      e.dataTransfer.effectAllowed = "move";
                      setDragFrom(i);
                    }}
                    onDragOver={(e) => {
                      if (dragFrom !== null) e.preventDefault();
                    }}
                    onDrop={(e) => {
                      e.preventDefault();
                      if (dragFrom !== null && dragFrom !== i) move(dragFrom, i);
                      setDragFrom(null);
                    }}
                    onDragEnd={() => setDragFrom(null)}
                    className="flex items-center gap-2 rounded-md border border-border px-2 py-1"
                  >
                    <GripVertical className="size-3.5 cursor-grab text-muted-foreground" />
                    <span className="flex size-5 items-center justify-center rounded-full bg-muted text-[11px]">{i + 1}</span>
                    <span className="min-w-0 flex-1 truncate font-mono text-xs">{b}</span>
                    <Button variant="ghost" size="icon-sm" aria-label="Move up (earlier in stack)" disabled={i === 0} onClick={() => move(i, i - 1)}>
                      <ArrowUp className="size-3.5" />
                    </Button>
                    <Button
                      variant="ghost"
                      size="icon-sm"
                      aria-label="Move down (later in stack)"
                      disabled={i === chosen.length - 1}
                      onClick={() => move(i, i + 1)}
                    >
                      <ArrowDown className="size-3.5" />
                    </Button>
                    <Button
                      variant="ghost"
                      size="icon-sm"
                      aria-label="Remove from stack"
                      onClick={() => setChosen((c) => c.filter((x) => x !== b))}
                    >
                      <X className="size-3.5" />
                    </Button>
                  </li>
                ))}
              </ol>
            )}
          </div>

          <div className="flex flex-col gap-1">
            <span className="text-xs font-medium">Available branches</span>
            <div className="relative">
              <Input
                value={filter}
                onChange={(e) => setFilter(e.target.value)}
                placeholder="Filter branches..."
                aria-label="Filter branches"
                className="h-7 pr-7 text-xs"
              />
              {filter !== "" && (
                <button
                  type="button"
                  aria-label="Clear filter"
                  className="absolute right-1.5 top-1/2 -translate-y-1/2 text-muted-foreground hover:text-foreground"
                  onClick={() => setFilter("")}
                >
                  <X className="size-3.5" />
                </button>
              )}
            </div>
            {branchesLoading ? (
              <div className="flex justify-center py-2">
                <Spinner />
              </div>
            ) : available.length === 0 ? (
              <div className="py-1 text-xs text-muted-foreground">
                {filter.trim() !== "" ? "No matching branches" : "All branches have been added"}
              </div>
            ) : (
              <ul aria-label="Available branches" className="flex max-h-40 flex-col overflow-y-auto rounded-md border border-border">
                {available.map((b) => (
                  <li key={b.name}>
                    <button
                      type="button"
                      className="flex w-full items-center gap-2 px-2 py-1 text-left text-xs hover:bg-accent"
                      onClick={() => setChosen((c) => [...c, b.name])}
                    >
                      <Plus className="size-3.5 text-muted-foreground" />
                      <GitBranch className="size-3.5 text-muted-foreground" />
                      <span className="min-w-0 flex-1 truncate font-mono">{b.name}</span>
                      {b.current && <span className="rounded bg-muted px-1 text-[10px]">current</span>}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>

          {error !== null && (
            <div role="alert" className="rounded-md border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-700 dark:text-red-400">
              {error}
            </div>
          )}
        </div>

        <CreateHelp />
      </div>
      <DialogFooter>
        <Button variant="outline" size="sm" onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
        <Button variant="brand" size="sm" disabled={!canCreate(name, chosen, creating)} onClick={() => void create()}>
          {creating ? "Creating..." : `Create Stack (${chosen.length})`}
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}

/** What each part of the form is for, beside it. */
function CreateHelp() {
  return (
    <aside className="flex min-h-0 flex-col gap-2 overflow-y-auto border-l border-border pl-4 text-xs text-muted-foreground">
      <Help title="How stacks work">
        A stack is an ordered chain of branches. Each branch is based on the one before it, forming a sequence of small,
        reviewable PRs that together make up a larger feature.
      </Help>
      <Help title="Auto-detect">
        Scans your local branches and finds chains where each branch was forked from the previous one. Click a suggestion to
        populate the form instantly.
      </Help>
      <Help title="Stack name">
        A human-readable label for this group. This is <i>not</i> a git branch name — it&apos;s just for organizing your
        stacks in the UI.
      </Help>
      <Help title="Base branch">
        The trunk your stack grows from. The first branch in the stack will be rebased onto this. Usually <code>develop</code>{" "}
        or <code>main</code>.
      </Help>
      <Help title="Stack branches">
        The ordered chain of branches. Branch #1 sits on top of the base, #2 sits on #1, and so on. <b>Order matters</b> — use
        the arrows to reorder.
      </Help>
      <Help title="Available branches">
        All your local branches. Click the <Plus className="inline size-3" /> to add one to the stack. Protected branches and
        the base branch are filtered out automatically.
      </Help>
      <Help title="What happens next?">
        After creating, you can <b>sync</b> the stack to cascade-rebase all branches, and <b>preview</b> the rebase plan before
        running it. Your branches and PRs are never deleted — the stack is just a definition.
      </Help>
    </aside>
  );
}

function Help({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div>
      <div className="font-medium text-foreground">{title}</div>
      <div>{children}</div>
    </div>
  );
}

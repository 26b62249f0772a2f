// The stacks of the repository as cards, each opening its stack.

import { Layers, Plus } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import type { StackRow } from "@/lib/types";
import { plural, shortName } from "./rules";

export function StackList({
  stacks,
  loading,
  errorBox,
  onOpen,
  onCreate,
}: {
  stacks: readonly StackRow[];
  loading: boolean;
  errorBox: ReactNode;
  onOpen: (name: string) => void;
  onCreate: () => void;
}) {
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-4 text-sm">
      {errorBox}
      <p className="text-muted-foreground">
        A stack is a chain of branches that build on each other. When you update any branch, Stack automatically rebases
        everything above it. <b>Click a stack</b> to see its health and sync it.
      </p>
      {stacks.length === 0 && !loading && (
        <div className="text-center text-muted-foreground">
          <div className="font-medium text-foreground">No stacks yet</div>
          Create a stack to group related branches into a reviewable chain.
        </div>
      )}
      {stacks.map((s) => (
        <button
          key={s.name}
          type="button"
          className="flex flex-col gap-1 rounded-md border border-border p-3 text-left hover:bg-accent"
          onClick={() => onOpen(s.name)}
        >
          <div className="flex items-center gap-2">
            <Layers className="size-4 text-brand" />
            <span className="font-semibold">{s.name}</span>
            <span className="ml-auto text-xs text-muted-foreground">{plural(s.branches.length, "branch", "branches")}</span>
          </div>
          <div className="text-xs text-muted-foreground">Base: {s.base}</div>
          <div className="flex flex-wrap gap-1">
            {s.branches.map((b, i) => (
              <span key={b} title={b} className="rounded bg-muted px-1.5 py-0.5 font-mono text-[11px]">
                {i + 1}. {shortName(b)}
              </span>
            ))}
          </div>
        </button>
      ))}
      <div>
        <Button variant="outline" size="sm" onClick={onCreate}>
          <Plus className="size-3.5" />
          Create new stack
        </Button>
      </div>
    </div>
  );
}

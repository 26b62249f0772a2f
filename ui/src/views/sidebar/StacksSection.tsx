// The Stacks section: each stack a row that opens onto its branches in order, and the way to
// the stack view and to adding a branch.

import { ChevronDown, ChevronRight, GitPullRequest, Layers, Plus } from "lucide-react";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from "@/components/ui/context-menu";
import { shortcutHint } from "@/lib/shortcuts";
import type { BranchRow, StackRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { RightMarks, type BranchRowEnv } from "./BranchTree";
import { send } from "./bus";
import { prOf } from "./marks";
import { IconButton, SectionHeader } from "./parts";

export function StacksSection({
  stacks,
  open,
  onToggle,
  expanded,
  onToggleStack,
  rows,
  env,
  onAdd,
}: {
  stacks: StackRow[];
  open: boolean;
  onToggle: () => void;
  expanded: readonly string[];
  onToggleStack: (name: string) => void;
  rows: readonly BranchRow[];
  env: BranchRowEnv;
  onAdd: (stack: StackRow) => void;
}) {
  return (
    <>
      <SectionHeader
        label="Stacks"
        icon={<Layers />}
        open={open}
        onToggle={onToggle}
        actions={
          <IconButton label="Create stack" hint={shortcutHint("⌘⇧S")} onClick={() => send("open-stack-view")}>
            <Plus />
          </IconButton>
        }
      />
      {open &&
        (stacks.length === 0 ? (
          <div className="py-1 pl-5 text-[12px] text-muted-foreground">No stacks</div>
        ) : (
          stacks.map((stack) => {
            const isOpen = expanded.includes(stack.name);
            return (
              <div key={stack.name}>
                <ContextMenu>
                  <ContextMenuTrigger asChild>
                    <div
                      role="treeitem"
                      aria-expanded={isOpen}
                      aria-label={stack.name}
                      tabIndex={0}
                      onClick={() => onToggleStack(stack.name)}
                      className="group flex h-6 cursor-default items-center gap-1 pr-2 text-[12px] hover:bg-accent/60 [&_svg]:size-3.5"
                      style={{ paddingLeft: 12 }}
                    >
                      {isOpen ? <ChevronDown /> : <ChevronRight />}
                      <Layers className="text-purple-500" />
                      <span className="min-w-0 flex-1 truncate">{stack.name}</span>
                      <span className="text-[11px] text-muted-foreground">{stack.branches.length}</span>
                      <span className="hidden group-hover:flex">
                        <IconButton label="Add branch to stack" onClick={() => onAdd(stack)}>
                          <Plus />
                        </IconButton>
                      </span>
                    </div>
                  </ContextMenuTrigger>
                  <ContextMenuContent>
                    <ContextMenuItem onSelect={() => onAdd(stack)}>Add branch...</ContextMenuItem>
                  </ContextMenuContent>
                </ContextMenu>
                {isOpen && (
                  <>
                    {stack.branches.map((name, i) => {
                      const row = rows.find((r) => r.name === name) ?? null;
                      const pr = row ? prOf(row, env.prByBranch) : null;
                      return (
                        <div
                          key={name}
                          role="treeitem"
                          aria-label={name}
                          aria-selected={env.selectedBranch === name}
                          tabIndex={0}
                          onClick={() => env.select(name)}
                          onDoubleClick={() => row && !row.current && env.checkout(name)}
                          className={cn(
                            "flex h-6 cursor-default items-center gap-1.5 pr-2 text-[12px] hover:bg-accent/60",
                            env.selectedBranch === name && "bg-accent",
                          )}
                          style={{ paddingLeft: 34 }}
                        >
                          <span className="w-4 text-right text-[10px] tabular-nums text-muted-foreground">{i + 1}</span>
                          <span className={cn("min-w-0 flex-1 truncate", row?.current && "font-semibold")}>{name}</span>
                          {pr && (
                            <GitPullRequest className={cn("size-3", pr.isDraft === true ? "text-muted-foreground" : "text-green-500")} />
                          )}
                          {row && <RightMarks row={row} env={{ ...env, membership: new Map(), ciByBranch: new Map() }} pr={null} />}
                        </div>
                      );
                    })}
                    <div className="py-0.5 text-[11px] text-muted-foreground" style={{ paddingLeft: 34 }}>
                      base: {stack.base}
                    </div>
                  </>
                )}
              </div>
            );
          })
        ))}
    </>
  );
}
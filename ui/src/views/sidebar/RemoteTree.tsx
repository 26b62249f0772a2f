// A remote's branches as a tree of folders, each branch with its context menu.

import { ChevronDown, ChevronRight } from "lucide-react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/utils";
import { stripRemote, type TreeNode } from "./tree";

export function RemoteTree({
  remote,
  nodes,
  depth,
  expandedFolders,
  toggleFolder,
  selectedBranch,
  checkingOut,
  currentBranch,
  select,
  checkout,
  pull,
  remove,
}: {
  remote: string;
  nodes: TreeNode<never>[];
  depth: number;
  expandedFolders: readonly string[];
  toggleFolder: (key: string) => void;
  selectedBranch: string | null;
  checkingOut: string | null;
  currentBranch: string | null;
  select: (name: string) => void;
  checkout: (branch: string) => void;
  pull: (remoteBranch: string) => void;
  remove: (branch: string) => void;
}) {
  const props = { remote, expandedFolders, toggleFolder, selectedBranch, checkingOut, currentBranch, select, checkout, pull, remove };
  return (
    <>
      {nodes.map((node) => {
        if (node.kind === "folder") {
          const open = expandedFolders.includes(node.key);
          return (
            <div key={node.key}>
              <div
                role="treeitem"
                aria-expanded={open}
                aria-label={node.key}
                tabIndex={0}
                onClick={() => toggleFolder(node.key)}
                className="flex h-6 cursor-default items-center gap-1 pr-2 text-[12px] text-muted-foreground hover:bg-accent/60 [&_svg]:size-3.5"
                style={{ paddingLeft: 20 + 14 * depth - 4 }}
              >
                {open ? <ChevronDown /> : <ChevronRight />}
                <span className="truncate">{node.name}</span>
              </div>
              {open && <RemoteTree {...props} nodes={node.children} depth={depth + 1} />}
            </div>
          );
        }
        const path = stripRemote(remote, node.fullName);
        return (
          <ContextMenu key={node.fullName}>
            <ContextMenuTrigger asChild>
              <div
                role="treeitem"
                aria-label={node.fullName}
                aria-selected={selectedBranch === node.fullName}
                tabIndex={0}
                onClick={() => select(node.fullName)}
                className={cn(
                  "flex h-6 cursor-default items-center gap-1.5 pr-2 text-[12px] hover:bg-accent/60",
                  selectedBranch === node.fullName && "bg-accent",
                )}
                style={{ paddingLeft: 20 + 14 * depth }}
              >
                <span className="min-w-0 flex-1 truncate">{node.name}</span>
                {checkingOut === path && <Spinner className="size-3" />}
              </div>
            </ContextMenuTrigger>
            <ContextMenuContent>
              <ContextMenuItem onSelect={() => checkout(path)}>Checkout {node.name}</ContextMenuItem>
              <ContextMenuSeparator />
              <ContextMenuItem onSelect={() => pull(path)}>
                Pull {remote}/{node.name} into {currentBranch ?? "current branch"}
              </ContextMenuItem>
              <ContextMenuSeparator />
              <ContextMenuItem destructive onSelect={() => remove(path)}>
                Delete {remote}/{node.name}
              </ContextMenuItem>
            </ContextMenuContent>
          </ContextMenu>
        );
      })}
    </>
  );
}
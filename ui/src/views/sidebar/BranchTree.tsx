// Branch folders and rows with their marks and context menu.

import { ArrowDown, ArrowUp, ChevronDown, ChevronRight, CloudOff, Folder, GitPullRequest, Layers, Shield } from "lucide-react";
import type { ReactNode } from "react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuShortcut,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Spinner } from "@/components/ui/spinner";
import { NO_COMMITS_YET } from "@/lib/headLabel";
import { shortcutHint } from "@/lib/shortcuts";
import type { BranchClassification, BranchRow, PullRequestRow, RemoteRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import type { GitflowConfig } from "@/views/branches/naming";
import { ciColour, ciDot, prOf, prTitle, protectedShield, SAFETY_DOT, safetyOf, syncTitle } from "./marks";
import { ContextSubMenu, Dot, Tip } from "./parts";
import { folderStack, stripRemote, type StackMembership, type TreeNode } from "./tree";

/** What a branch row needs to know and may do. */
export interface BranchRowEnv {
  currentBranch: string | null;
  isClean: boolean;
  protectedBranches: readonly string[];
  classification: BranchClassification | null;
  prByBranch: ReadonlyMap<string, PullRequestRow>;
  ciByBranch: ReadonlyMap<string, string>;
  selectedBranch: string | null;
  membership: ReadonlyMap<string, StackMembership>;
  expandedFolders: readonly string[];
  remotes: readonly RemoteRow[];
  gitflow: GitflowConfig | null;
  checkingOut: string | null;
  pushing: string | null;
  pulling: string | null;
  queued: ReadonlySet<string>;
  toggleFolder: (key: string) => void;
  select: (branch: string) => void;
  checkout: (branch: string) => void;
  push: (branch: string) => void;
  pull: (branch: string) => void;
  createPr: (row: BranchRow) => void;
  rename: (row: BranchRow) => void;
  createFrom: (branch: string) => void;
  merge: (branch: string, mode: "merge" | "rebase") => void;
  finish: (row: BranchRow) => void;
  track: (row: BranchRow, remote: string, remoteBranch: string) => void;
  remove: (row: BranchRow) => void;
}

const indent = (depth: number, folder = false) => ({ paddingLeft: 20 + 14 * depth - (folder ? 4 : 0) });

export function BranchTree({ nodes, env, depth = 0 }: { nodes: TreeNode<BranchRow>[]; env: BranchRowEnv; depth?: number }) {
  return (
    <>
      {nodes.map((node) =>
        node.kind === "folder" ? (
          <FolderRow key={`f:${node.key}`} node={node} env={env} depth={depth} />
        ) : node.row ? (
          <BranchLeaf key={`l:${node.fullName}`} name={node.name} row={node.row} env={env} depth={depth} />
        ) : null,
      )}
    </>
  );
}

function FolderRow({ node, env, depth }: { node: Extract<TreeNode<BranchRow>, { kind: "folder" }>; env: BranchRowEnv; depth: number }) {
  const open = env.expandedFolders.includes(node.key);
  const stack = folderStack(node.leaves, env.membership);
  return (
    <>
      <div
        role="treeitem"
        aria-expanded={open}
        aria-label={node.key}
        tabIndex={0}
        onClick={() => env.toggleFolder(node.key)}
        onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), env.toggleFolder(node.key))}
        className="flex h-6 cursor-default items-center gap-1 pr-2 text-[12px] text-muted-foreground hover:bg-accent/60 [&_svg]:size-3.5 [&_svg]:shrink-0"
        style={indent(depth, true)}
      >
        {open ? <ChevronDown /> : <ChevronRight />}
        <Folder />
        <span className="min-w-0 flex-1 truncate">{node.name}</span>
        {stack && (
          <Tip label={`Stack: ${stack}`}>
            <Layers className="text-purple-500" />
          </Tip>
        )}
      </div>
      {open && <BranchTree nodes={node.children} env={env} depth={depth + 1} />}
    </>
  );
}

function LeftMark({ row, env }: { row: BranchRow; env: BranchRowEnv }) {
  if (row.current && !env.isClean) {
    return (
      <Tip label="Uncommitted changes">
        <span className="flex w-3 justify-center">
          <Dot className="bg-red-500" />
        </span>
      </Tip>
    );
  }
  const level = safetyOf(row.name, env.classification);
  if (env.protectedBranches.includes(row.name)) {
    const shield = protectedShield(level);
    return (
      <Tip label={shield.title}>
        <Shield className={cn("size-3 shrink-0", shield.className)} />
      </Tip>
    );
  }
  if (level) {
    return (
      <Tip label={SAFETY_DOT[level].title}>
        <span className="flex w-3 justify-center">
          <Dot className={SAFETY_DOT[level].className} />
        </span>
      </Tip>
    );
  }
  return <span className="w-3 shrink-0" />;
}

/** The marks at the right of a branch row, in their fixed order. */
export function RightMarks({ row, env, pr }: { row: BranchRow; env: BranchRowEnv; pr: PullRequestRow | null }) {
  const busy = env.checkingOut === row.name || env.pushing === row.name || env.pulling === row.name;
  const member = env.membership.get(row.name);
  const ci = env.ciByBranch.get(row.name);
  const dot = ciDot(ci);
  const distance = row.hasRemote ? syncTitle(row.ahead, row.behind) : null;
  const marks: ReactNode[] = [];
  if (busy) marks.push(<Spinner key="busy" className="size-3" label="Working" />);
  else if (env.queued.has(row.name))
    marks.push(
      <Tip key="queued" label="Queued">
        <span>
          <Spinner className="size-3 opacity-40" label="Queued" />
        </span>
      </Tip>,
    );
  if (member)
    marks.push(
      <Tip key="stack" label={`Stack: ${member.stack} (${member.position} of ${member.total})`}>
        <Layers className="size-3 text-purple-500" />
      </Tip>,
    );
  if (pr)
    marks.push(
      <Tip key="pr" label={prTitle(pr)}>
        <GitPullRequest className={cn("size-3", pr.isDraft === true ? "text-muted-foreground" : ciColour(ci))} />
      </Tip>,
    );
  if (distance)
    marks.push(
      <Tip key="distance" label={distance}>
        <span className="flex items-center gap-0.5 text-[10px] tabular-nums text-muted-foreground">
          {row.behind > 0 && (
            <span className="flex items-center">
              {row.behind}
              <ArrowDown className="size-2.5" />
            </span>
          )}
          {row.ahead > 0 && (
            <span className="flex items-center">
              {row.ahead}
              <ArrowUp className="size-2.5" />
            </span>
          )}
        </span>
      </Tip>,
    );
  if (!row.hasRemote)
    marks.push(
      <Tip key="local" label="Local only — no remote tracking branch">
        <CloudOff className="size-3 text-muted-foreground" />
      </Tip>,
    );
  if (dot)
    marks.push(
      <Tip key="ci" label={dot.title}>
        <span>
          <Dot className={dot.className} />
        </span>
      </Tip>,
    );
  return <span className="flex shrink-0 items-center gap-1">{marks}</span>;
}

function BranchLeaf({ name, row, env, depth }: { name: string; row: BranchRow; env: BranchRowEnv; depth: number }) {
  const pr = prOf(row, env.prByBranch);
  const busy = env.pushing === row.name || env.pulling === row.name;
  const selected = env.selectedBranch === row.name;
  const upstream = row.hasRemote && row.trackingRemote ? `${row.trackingRemote}/${row.remoteBranch ?? row.name}` : null;
  const remoteBranches = env.remotes.flatMap((r) => r.branches.map((full) => ({ remote: r.name, full })));
  remoteBranches.sort((a, b) => (a.full === upstream ? -1 : b.full === upstream ? 1 : 0));
  const finishLabel =
    row.gitflowType === "feature"
      ? "Finish Feature"
      : row.gitflowType === "bugfix"
        ? "Finish Bugfix"
        : row.gitflowType === "hotfix"
          ? "Finish Hotfix..."
          : row.gitflowType === "release"
            ? "Finish Release..."
            : null;

  return (
    <ContextMenu>
      <ContextMenuTrigger asChild>
        <div
          role="treeitem"
          aria-label={row.name}
          aria-selected={selected}
          aria-current={row.current ? "true" : undefined}
          tabIndex={0}
          onClick={(e) => e.button === 0 && env.select(row.name)}
          onDoubleClick={() => !row.current && env.checkout(row.name)}
          onKeyDown={(e) => e.key === "Enter" && env.select(row.name)}
          className={cn(
            "flex h-6 cursor-default items-center gap-1.5 pr-2 text-[12px] hover:bg-accent/60",
            selected && "bg-accent text-accent-foreground",
          )}
          style={indent(depth)}
        >
          <LeftMark row={row} env={env} />
          <span className={cn("min-w-0 flex-1 truncate", row.current && "font-semibold")}>{name}</span>
          <RightMarks row={row} env={env} pr={pr} />
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent className="w-64">
        <ContextMenuItem disabled={row.current} onSelect={() => env.checkout(row.name)}>
          Checkout
        </ContextMenuItem>
        <ContextMenuItem disabled={busy} onSelect={() => env.push(row.name)}>
          {row.hasRemote ? `Push ${name} to remote` : `Publish ${name} to remote`}
          <ContextMenuShortcut>{shortcutHint("⌘P")}</ContextMenuShortcut>
        </ContextMenuItem>
        <ContextMenuItem disabled={busy} onSelect={() => env.pull(row.name)}>
          Pull {name} from remote
          <ContextMenuShortcut>{shortcutHint("⌘L")}</ContextMenuShortcut>
        </ContextMenuItem>
        <ContextMenuSeparator />
        {pr ? (
          <ContextMenuItem disabled>PR #{pr.number} already exists</ContextMenuItem>
        ) : (
          <ContextMenuItem className="text-green-600 dark:text-green-400" onSelect={() => env.createPr(row)}>
            Create Pull Request...
          </ContextMenuItem>
        )}
        <ContextMenuSeparator />
        <ContextMenuItem onSelect={() => env.rename(row)}>Rename {name}...</ContextMenuItem>
        <ContextMenuItem onSelect={() => env.createFrom(row.name)}>Create branch from {name}...</ContextMenuItem>
        <ContextMenuSeparator />
        <ContextMenuItem disabled={row.current} onSelect={() => env.merge(row.name, "merge")}>
          Merge {name} into current branch...
        </ContextMenuItem>
        <ContextMenuItem disabled={row.current} onSelect={() => env.merge(row.name, "rebase")}>
          Rebase current branch onto {name}...
        </ContextMenuItem>
        {env.gitflow && finishLabel && (
          <>
            <ContextMenuSeparator />
            <ContextMenuItem onSelect={() => env.finish(row)}>{finishLabel}</ContextMenuItem>
          </>
        )}
        {remoteBranches.length > 0 && (
          <>
            <ContextMenuSeparator />
            <ContextSubMenu label="Track remote branch">
              {remoteBranches.map(({ remote, full }) => (
                <ContextMenuItem key={full} onSelect={() => env.track(row, remote, stripRemote(remote, full))}>
                  {full === upstream ? `✓ ${full}` : full}
                </ContextMenuItem>
              ))}
            </ContextSubMenu>
          </>
        )}
        <ContextMenuSeparator />
        <ContextMenuItem destructive disabled={row.current} onSelect={() => env.remove(row)}>
          Delete {name}...
        </ContextMenuItem>
      </ContextMenuContent>
    </ContextMenu>
  );
}

/**
 * The branch HEAD is on while it has no commit yet: git lists no such branch, but it is where
 * the first commit will go, so the list names it (and offers nothing a branch without commits
 * could do).
 */
export function UnbornBranchRow({ branch }: { branch: string }) {
  return (
    <div
      role="treeitem"
      aria-label={branch}
      aria-selected={false}
      aria-current="true"
      title={`${branch} — ${NO_COMMITS_YET}`}
      className="flex h-6 cursor-default items-center gap-1.5 pr-2 text-[12px]"
      style={indent(0)}
    >
      <span className="w-3 shrink-0" />
      <span className="min-w-0 flex-1 truncate">
        <span className="font-semibold">{branch}</span> <span className="text-muted-foreground">— {NO_COMMITS_YET}</span>
      </span>
    </div>
  );
}

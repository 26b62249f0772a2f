import { ContextMenuItem, ContextMenuSeparator } from "@/components/ui/context-menu";
import type { CommitRow } from "@/lib/types";
import { cherryPickMenuLabel } from "./ops/rules";
import type { CommitOps } from "./ops/useCommitOps";

/** The row menu: the operations on the commit, the interactive rebase, then copying. */
export function CommitMenuItems({
  commit,
  copy,
  ops,
  isHead,
  onInteractiveRebase,
}: {
  commit: CommitRow;
  copy: (text: string) => void;
  ops: CommitOps;
  isHead: boolean;
  onInteractiveRebase: () => void;
}) {
  const picking = ops.pickingHash === commit.hash;
  return (
    <>
      <ContextMenuItem disabled={isHead || ops.checkingOut !== null} onSelect={() => ops.activate(commit)}>
        Checkout this commit
      </ContextMenuItem>
      <ContextMenuItem onSelect={() => ops.openBranch(ops.targetOf(commit))}>Create branch from here</ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem disabled={isHead || picking} onSelect={() => void ops.cherryPick(commit)}>
        {cherryPickMenuLabel(commit.shortHash, picking)}
      </ContextMenuItem>
      <ContextMenuItem onSelect={() => ops.openRevert(commit)}>Revert this commit</ContextMenuItem>
      <ContextMenuItem onSelect={() => void ops.openReset(ops.targetOf(commit))}>Reset current branch to here</ContextMenuItem>
      <ContextMenuItem disabled={isHead} onSelect={onInteractiveRebase}>
        Interactive rebase from here
      </ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem onSelect={() => ops.openTag(commit)}>Tag this commit</ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem onSelect={() => copy(commit.hash)}>Copy full hash</ContextMenuItem>
      <ContextMenuItem onSelect={() => copy(commit.shortHash)}>Copy short hash</ContextMenuItem>
      <ContextMenuItem onSelect={() => copy(commit.message)}>Copy message</ContextMenuItem>
    </>
  );
}

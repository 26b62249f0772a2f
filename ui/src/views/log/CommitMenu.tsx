import { ContextMenuItem, ContextMenuSeparator } from "@/components/ui/context-menu";
import { emit, type StashAction } from "@/lib/ipc";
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
  if (commit.isStash) return <StashMenuItems commit={commit} copy={copy} />;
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

/**
 * A stash row's menu: what the stashes section offers for the stash, and copying. A stash's
 * commit is a merge of the work tree and the index over its base, so the commit operations
 * (cherry-pick, revert, reset, checkout, rebase, tag) do not apply to it.
 */
function StashMenuItems({ commit, copy }: { commit: CommitRow; copy: (text: string) => void }) {
  const act = (action: StashAction) => void emit("sidebar:stash-action", { oid: commit.hash, action }).catch(() => {});
  return (
    <>
      <ContextMenuItem onSelect={() => act("apply")}>Apply stash</ContextMenuItem>
      <ContextMenuItem onSelect={() => act("apply-keep")}>Apply and keep stash</ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem onSelect={() => act("rename")}>Rename stash…</ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem destructive onSelect={() => act("delete")}>
        Delete stash
      </ContextMenuItem>
      <ContextMenuSeparator />
      <ContextMenuItem onSelect={() => copy(commit.hash)}>Copy full hash</ContextMenuItem>
      <ContextMenuItem onSelect={() => copy(commit.shortHash)}>Copy short hash</ContextMenuItem>
      <ContextMenuItem onSelect={() => copy(commit.message)}>Copy message</ContextMenuItem>
    </>
  );
}

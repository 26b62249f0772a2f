// The dialogs the sidebar opens. Everything opened from a row, a header or a context menu is one
// `SidebarDialog`: each of those dialogs is modal, so no other can be asked for while one shows.
// The create dialog stands apart: the menu bar's New Branch (and its key) still reaches the page
// behind an open dialog, and then opens the create dialog over it. The push and pull queue's
// dialogs belong to the queue, which raises them when an answer comes in, whatever is open.

import { useCallback, useState } from "react";
import { announceRefresh } from "@/lib/refresh";
import type { BranchRow, StackRow } from "@/lib/types";
import {
  AddBranchToStackDialog,
  ChangeUpstreamDialog,
  CreateBranchDialog,
  DeleteBranchDialog,
  DeleteRemoteBranchDialog,
  FinishHotfixDialog,
  PushRefusedDialog,
  RenameBranchDialog,
  setUpstream,
  StashAndPullDialog,
  usePushPullQueue,
  type UpstreamChange,
} from "@/views/branches";
import type { GitflowConfig } from "@/views/branches/naming";
import { RemoteDialog, RemoveRemoteDialog, type RemoteDialogMode } from "./RemoteDialogs";

export type SidebarDialog =
  | { kind: "deleteBranch"; row: BranchRow }
  | { kind: "renameBranch"; row: BranchRow }
  | { kind: "deleteRemoteBranch"; remote: string; branch: string }
  | { kind: "changeUpstream"; change: UpstreamChange }
  | { kind: "finishHotfix"; branch: string }
  | { kind: "addToStack"; stack: StackRow }
  | { kind: "remote"; mode: RemoteDialogMode }
  | { kind: "removeRemote"; name: string };

export type SidebarDialogKind = SidebarDialog["kind"];

/** The open dialog when it is of `kind`, else null. */
export function dialogOf<K extends SidebarDialogKind>(
  dialog: SidebarDialog | null,
  kind: K,
): Extract<SidebarDialog, { kind: K }> | null {
  return dialog?.kind === kind ? (dialog as Extract<SidebarDialog, { kind: K }>) : null;
}

/**
 * What `close(kind)` leaves open: nothing when `kind` is the open dialog, else the open one. A
 * dialog may close itself after a request it awaited, so its close must not reach whatever
 * opened since.
 */
export const afterClose = (dialog: SidebarDialog | null, kind: SidebarDialogKind): SidebarDialog | null =>
  dialog?.kind === kind ? null : dialog;

export function useSidebarDialog() {
  const [dialog, setDialog] = useState<SidebarDialog | null>(null);
  const close = useCallback((kind: SidebarDialogKind) => setDialog((d) => afterClose(d, kind)), []);
  return { dialog, open: setDialog, close };
}

export interface SidebarDialogsProps {
  repoPath: string;
  dialog: SidebarDialog | null;
  close: (kind: SidebarDialogKind) => void;
  /** The create dialog's source while it is open. */
  create: { source: string } | null;
  closeCreate: () => void;
  sourceOfNew: string;
  branches: BranchRow[];
  gitflow: GitflowConfig | null;
  queue: ReturnType<typeof usePushPullQueue>;
  reloadBranches: () => void;
  reloadStacks: () => Promise<unknown>;
  onError: (message: string | null) => void;
}

export function SidebarDialogs({
  repoPath,
  dialog,
  close,
  create,
  closeCreate,
  sourceOfNew,
  branches,
  gitflow,
  queue,
  reloadBranches,
  reloadStacks,
  onError,
}: SidebarDialogsProps) {
  const deleting = dialogOf(dialog, "deleteBranch")?.row ?? null;
  const renaming = dialogOf(dialog, "renameBranch")?.row ?? null;
  const deletingRemote = dialogOf(dialog, "deleteRemoteBranch");
  const upstreamChange = dialogOf(dialog, "changeUpstream")?.change ?? null;
  const stackAdd = dialogOf(dialog, "addToStack")?.stack ?? null;
  return (
    <>
      <CreateBranchDialog
        open={create !== null}
        onOpenChange={(open) => !open && closeCreate()}
        repoPath={repoPath}
        source={create?.source ?? sourceOfNew}
        branches={branches}
        gitflow={gitflow}
        onCreated={reloadBranches}
      />
      <DeleteBranchDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && close("deleteBranch")}
        repoPath={repoPath}
        branch={deleting?.name ?? ""}
        row={deleting}
        onDeleted={reloadBranches}
      />
      <RenameBranchDialog
        open={renaming !== null}
        onOpenChange={(open) => !open && close("renameBranch")}
        repoPath={repoPath}
        branch={renaming?.name ?? ""}
        row={renaming}
        onRenamed={reloadBranches}
      />
      <DeleteRemoteBranchDialog
        open={deletingRemote !== null}
        onOpenChange={(open) => !open && close("deleteRemoteBranch")}
        repoPath={repoPath}
        remote={deletingRemote?.remote ?? ""}
        branch={deletingRemote?.branch ?? ""}
        branches={branches}
        onDeleted={reloadBranches}
      />
      <ChangeUpstreamDialog
        change={upstreamChange}
        onCancel={() => close("changeUpstream")}
        onConfirm={(c) => {
          close("changeUpstream");
          void setUpstream(repoPath, c.branch, c.remote, c.remoteBranch);
        }}
      />
      <FinishHotfixDialog
        repoPath={repoPath}
        branch={dialogOf(dialog, "finishHotfix")?.branch ?? null}
        hotfixPrefix={gitflow?.prefixes.hotfix}
        onClose={() => close("finishHotfix")}
      />
      <AddBranchToStackDialog
        open={stackAdd !== null}
        onOpenChange={(open) => !open && close("addToStack")}
        repoPath={repoPath}
        stack={stackAdd}
        branches={branches}
        onAdded={() => {
          close("addToStack");
          void reloadStacks();
          reloadBranches();
          void announceRefresh(repoPath, "mutation", ["stacks", "sidebar-core"]);
        }}
      />
      <StashAndPullDialog
        open={queue.stashPull !== null}
        branch={queue.stashPull?.branch ?? null}
        onConfirm={queue.confirmStashPull}
        onCancel={queue.cancelStashPull}
      />
      <PushRefusedDialog
        refusal={queue.pushRefusal}
        onPull={queue.pullAfterRefusal}
        onLeasePush={queue.leasePushAfterRefusal}
        onCancel={queue.cancelPushRefusal}
      />
      <RemoteDialog
        repoPath={repoPath}
        dialog={dialogOf(dialog, "remote")?.mode ?? null}
        onClose={() => close("remote")}
        onChanged={reloadBranches}
        onError={onError}
      />
      <RemoveRemoteDialog
        repoPath={repoPath}
        name={dialogOf(dialog, "removeRemote")?.name ?? null}
        onClose={() => close("removeRemote")}
        onChanged={reloadBranches}
        onError={onError}
      />
    </>
  );
}

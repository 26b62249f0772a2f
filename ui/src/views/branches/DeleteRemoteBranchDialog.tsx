import { TriangleAlert } from "lucide-react";
import { useState } from "react";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { deleteRemoteBranch } from "@/data/branches";
import { announceRefresh } from "@/lib/refresh";
import type { BranchRow } from "@/lib/types";
import { FetchToLook, keptForCommits } from "./FetchToLook";
import { CheckRow, ErrorBox, Note, SubmitFooter } from "./parts";
import { useDialogSubmit } from "./submit";

export interface DeleteRemoteBranchDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  repoPath: string;
  remote: string;
  /** Without the remote name. */
  branch: string;
  branches: readonly BranchRow[];
  onDeleted?: () => void;
}

/** The local branches whose upstream is this remote branch. */
export function trackingBranches(branches: readonly BranchRow[], remote: string, branch: string): BranchRow[] {
  return branches.filter((b) => b.hasRemote && b.trackingRemote === remote && b.remoteBranch === branch);
}

export function DeleteRemoteBranchDialog(props: DeleteRemoteBranchDialogProps) {
  // Closing forgets the force box and the error: the body mounts anew on every opening.
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent className="sm:max-w-md">{props.open && <DeleteRemoteBody {...props} />}</DialogContent>
    </Dialog>
  );
}

function DeleteRemoteBody({ onOpenChange, repoPath, remote, branch, branches, onDeleted }: DeleteRemoteBranchDialogProps) {
  const [force, setForce] = useState(false);
  const { running, error, failure, run } = useDialogSubmit();
  const tracking = trackingBranches(branches, remote, branch);
  // Once the remote branch was kept for the commits it holds, a forced delete names the tip the user was
  // shown: one that arrives after that is never deleted with it.
  const kept = keptForCommits(failure);

  const submit = () =>
    run(async () => {
      await deleteRemoteBranch(
        force && kept ? { repoPath, remote, branch, force, expectedTip: kept.remoteTip } : { repoPath, remote, branch, force },
      );
      onOpenChange(false);
      void announceRefresh(repoPath, "mutation", ["sidebar", "status", "github"]);
      onDeleted?.();
    });

  return (
    <>
      <DialogHeader>
        <DialogTitle>Delete Remote Branch</DialogTitle>
        <DialogDescription>This will permanently remove the branch from the remote server.</DialogDescription>
      </DialogHeader>
      <div className="rounded-md border border-border bg-muted/40 px-3 py-2 font-mono text-xs">
        {remote}/{branch}
      </div>
      {tracking.length > 0 && (
        <div className="grid gap-1 rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-xs">
          <span className="flex items-center gap-1.5 font-medium">
            <TriangleAlert className="size-3.5 text-amber-500" />
            {tracking.length === 1 ? "1 local branch tracks this remote" : `${tracking.length} local branches track this remote`}
          </span>
          <span className="text-muted-foreground">Their upstream will be automatically unset.</span>
          {tracking.map((b) => (
            <span key={b.name} className="font-mono">
              {b.name}
            </span>
          ))}
        </div>
      )}
      <CheckRow checked={force} onChange={setForce}>
        Force delete <span className="text-muted-foreground">(even if not fully merged)</span>
      </CheckRow>
      {force && kept && (
        <Note tone="warning">
          Force delete removes those commits from {remote}, as long as {remote}/{branch} still ends at{" "}
          <span className="font-mono">{kept.remoteTip.slice(0, 7)}</span>.
        </Note>
      )}
      <ErrorBox message={error} />
      <FetchToLook key={kept?.remoteTip ?? ""} repoPath={repoPath} failure={failure} />
      <SubmitFooter onCancel={() => onOpenChange(false)} variant="destructive" disabled={running} onSubmit={submit}>
        Delete Remote Branch
      </SubmitFooter>
    </>
  );
}

import { TriangleAlert } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { errorMessage } from "@/lib/errors";
import { deleteRemoteBranch } from "@/data/branches";
import { announceRefresh } from "@/lib/refresh";
import type { BranchRow } from "@/lib/types";
import { CheckRow, ErrorBox } from "./parts";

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
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const tracking = trackingBranches(branches, remote, branch);

  const submit = async () => {
    setRunning(true);
    setError(null);
    try {
      await deleteRemoteBranch({ repoPath, remote, branch, force });
      onOpenChange(false);
      void announceRefresh(repoPath, "mutation", ["sidebar", "status", "github"]);
      onDeleted?.();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setRunning(false);
    }
  };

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
      <ErrorBox message={error} />
      <DialogFooter>
        <Button variant="outline" size="sm" onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
        <Button variant="destructive" size="sm" disabled={running} onClick={() => void submit()}>
          Delete Remote Branch
        </Button>
      </DialogFooter>
    </>
  );
}

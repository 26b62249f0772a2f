import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";

export interface StashAndPullDialogProps {
  open: boolean;
  /** The branch the pull is for, when known. */
  branch: string | null;
  /** Runs the pull with an automatic stash; the owner closes the dialog. */
  onConfirm: () => Promise<void>;
  onCancel: () => void;
}

/** Offered when a pull meets local changes: stash them, pull, and put them back. */
export function StashAndPullDialog({ open, branch, onConfirm, onCancel }: StashAndPullDialogProps) {
  const [running, setRunning] = useState(false);

  const confirm = async () => {
    setRunning(true);
    try {
      await onConfirm();
    } finally {
      setRunning(false);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        // The overlay and Escape cancel only while nothing runs.
        if (!next && !running) onCancel();
      }}
    >
      <DialogContent className="sm:max-w-md" hideClose>
        <DialogHeader>
          <DialogTitle>Stash and pull?</DialogTitle>
          <DialogDescription>
            You have uncommitted changes
            {branch ? (
              <>
                {" "}
                on <strong className="text-foreground">{branch}</strong>
              </>
            ) : null}
            . Korvane can stash them, pull from the remote, then re-apply your work. The stash will be named{" "}
            <code className="font-mono text-foreground">Auto-stash before pull on {branch ?? "this branch"}</code> so it's easy
            to find if re-applying hits a conflict.
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" size="sm" disabled={running} onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="brand" size="sm" disabled={running} onClick={() => void confirm()}>
            {running ? "Stashing and pulling…" : "Stash, pull, and re-apply"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

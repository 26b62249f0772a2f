import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";

/** The confirmation before a repository's folder is deleted; it cannot be dismissed while the deletion runs. */
export function DeleteRepoDialog({
  path,
  running,
  onCancel,
  onConfirm,
}: {
  path: string | null;
  running: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Dialog open={path !== null} onOpenChange={(o) => !o && !running && onCancel()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Delete repository from disk?</DialogTitle>
          <DialogDescription>
            This will permanently delete the repository and all its contents. This cannot be undone.
          </DialogDescription>
        </DialogHeader>
        <div className="break-all rounded-md border border-red-500/40 bg-red-500/10 p-2 font-mono text-xs text-red-600 dark:text-red-400">
          {path}
        </div>
        <DialogFooter>
          <Button variant="outline" size="sm" disabled={running} onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="destructive" size="sm" disabled={running} onClick={onConfirm}>
            {running ? "Deleting..." : "Delete permanently"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

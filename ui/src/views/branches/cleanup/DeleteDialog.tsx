// The confirmation before pruning: the chosen branches, which of them have a copy on the remote
// (or one that differs), and the choice to delete those copies too.

import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { confirmText, deleteButtonText, remoteOptionText } from "./rules";

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  names: string[];
  copies: string[];
  differing: string[];
  remote: string;
  alsoRemote: boolean;
  onAlsoRemote: (on: boolean) => void;
  deleting: boolean;
  onDelete: () => void;
}

export function DeleteDialog({ open, onOpenChange, names, copies, differing, remote, alsoRemote, onAlsoRemote, deleting, onDelete }: Props) {
  return (
    <Dialog open={open} onOpenChange={(o) => !deleting && onOpenChange(o)}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Delete branches?</DialogTitle>
          <DialogDescription>{confirmText(names.length)}</DialogDescription>
        </DialogHeader>
        <ul className="max-h-48 overflow-auto rounded-md border border-border p-2 font-mono text-[11px]">
          {names.map((n) => (
            <li key={n} className="flex items-center gap-2">
              <span className="min-w-0 flex-1 truncate">{n}</span>
              {copies.includes(n) && <span className="shrink-0 font-sans text-[10px] text-muted-foreground">on {remote}</span>}
              {differing.includes(n) && (
                <span
                  className="shrink-0 font-sans text-[10px] text-amber-600 dark:text-amber-400"
                  title={`The copy on ${remote} holds other commits; it is not deleted`}
                >
                  differs on {remote}
                </span>
              )}
            </li>
          ))}
        </ul>
        {copies.length > 0 && (
          <label className="flex items-center gap-2 text-[12px]">
            <Checkbox checked={alsoRemote} disabled={deleting} onCheckedChange={(v) => onAlsoRemote(v === true)} />
            {remoteOptionText(copies.length, remote)}
          </label>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)} disabled={deleting}>
            Cancel
          </Button>
          <Button variant="destructive" onClick={onDelete} disabled={deleting}>
            {deleting && <Spinner />}
            {deleteButtonText(names.length)}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

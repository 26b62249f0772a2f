import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { discardPrompt, type DiscardRequest } from "./discard";

interface DiscardDialogProps {
  request: DiscardRequest | null;
  running: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function DiscardDialog({ request, running, onConfirm, onCancel }: DiscardDialogProps) {
  return (
    <Dialog
      open={request !== null}
      onOpenChange={(open) => {
        if (!open && !running) onCancel();
      }}
    >
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>Discard Changes</DialogTitle>
          <DialogDescription className="break-words">{request ? discardPrompt(request) : ""}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" size="sm" disabled={running} onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="destructive" size="sm" disabled={running} onClick={onConfirm}>
            {running && <Spinner />}
            Discard
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

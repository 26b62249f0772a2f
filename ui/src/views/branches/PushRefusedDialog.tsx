import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { offersLease, refusalAdvice, refusalSentence, refusedTarget, type PushRefusal } from "@/lib/pushRefusal";

export interface PushRefusedDialogProps {
  /** The refusal to answer; null closes the dialog. */
  refusal: PushRefusal | null;
  /** Pulls the branch; the owner closes the dialog. */
  onPull: () => void;
  /** Pushes the branch again with a lease, after the user confirmed it; the owner closes the dialog. */
  onLeasePush: () => Promise<void>;
  onCancel: () => void;
}

/**
 * The way forward after the remote refused a push: pull, or, after the user's own pushed
 * commits were rewritten, replace the remote branch with a push guarded by a lease. The lease
 * push is asked for a second time, naming the branch and the remote it overwrites.
 */
export function PushRefusedDialog({ refusal, onPull, onLeasePush, onCancel }: PushRefusedDialogProps) {
  // The confirmation belongs to one refusal: a new one (the lease push refused in turn)
  // starts again from the choice.
  const [confirmedFor, setConfirmedFor] = useState<PushRefusal | null>(null);
  const confirming = refusal !== null && confirmedFor === refusal;
  const setConfirming = (on: boolean) => setConfirmedFor(on ? refusal : null);
  const [running, setRunning] = useState(false);

  const leasePush = async () => {
    setRunning(true);
    try {
      await onLeasePush();
    } finally {
      setRunning(false);
    }
  };

  const target = refusal ? refusedTarget(refusal) : "";
  return (
    <Dialog
      open={refusal !== null}
      onOpenChange={(next) => {
        if (!next && !running) onCancel();
      }}
    >
      <DialogContent className="sm:max-w-md" hideClose>
        {refusal && !confirming && (
          <>
            <DialogHeader>
              <DialogTitle>Push refused</DialogTitle>
              <DialogDescription>{refusalSentence(refusal)}</DialogDescription>
            </DialogHeader>
            <p className="text-sm text-muted-foreground">{refusalAdvice(refusal)}</p>
            <DialogFooter>
              <Button variant="outline" size="sm" onClick={onCancel}>
                Cancel
              </Button>
              <Button variant={offersLease(refusal) ? "outline" : "brand"} size="sm" onClick={onPull}>
                Pull
              </Button>
              {offersLease(refusal) && (
                <Button variant="brand" size="sm" onClick={() => setConfirming(true)}>
                  Push with lease…
                </Button>
              )}
            </DialogFooter>
          </>
        )}
        {refusal && confirming && (
          <>
            <DialogHeader>
              <DialogTitle>Push with lease?</DialogTitle>
              <DialogDescription>
                This replaces <strong className="text-foreground">{target}</strong> with your{" "}
                <strong className="text-foreground">{refusal.branch}</strong>. The commits that only {target} has are
                dropped from it.
              </DialogDescription>
            </DialogHeader>
            <p className="text-sm text-muted-foreground">
              The push is refused if {target} has commits that {refusal.branch} never contained, even fetched ones, so
              commits someone else pushed are never overwritten.
            </p>
            <DialogFooter>
              <Button variant="outline" size="sm" disabled={running} onClick={() => setConfirming(false)}>
                Back
              </Button>
              <Button variant="destructive" size="sm" disabled={running} onClick={() => void leasePush()}>
                {running ? "Pushing…" : `Push ${refusal.branch} to ${target}`}
              </Button>
            </DialogFooter>
          </>
        )}
      </DialogContent>
    </Dialog>
  );
}

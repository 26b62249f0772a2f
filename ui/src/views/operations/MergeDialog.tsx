import { useCallback, useRef, useState } from "react";
import { Dialog } from "@/components/ui/dialog";
import type { BranchRow } from "@/lib/types";
import { BisectStep } from "./BisectStep";
import { ConfigureStep } from "./ConfigureStep";
import { ConflictsStep } from "./ConflictsStep";
import { DoneStep } from "./DoneStep";
import type { MergeMode, Phase } from "./model";
import { useMergeDialog } from "./useMergeDialog";

export interface MergeDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  mode: MergeMode;
  /** The branch to merge or rebase onto, chosen by the opener; none lets the dialog choose. */
  sourceBranch?: string | null;
  /** The branch rows of the opener; read from the core when not given. */
  branches?: BranchRow[];
  protectedBranches?: string[];
  /** The dialog was closed after the operation completed. */
  onComplete?: () => void;
}

/**
 * Merges or rebases a branch, then stays with the user through the conflicts until the
 * operation is continued or aborted. Opened while an operation is under way, it takes that
 * operation up where it stopped.
 */
export function MergeDialog({ open, onOpenChange, onComplete, ...rest }: MergeDialogProps) {
  // Every opening starts afresh.
  const [session, setSession] = useState(0);
  const [wasOpen, setWasOpen] = useState(false);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setSession((n) => n + 1);
  }
  const done = useRef(false);

  const close = useCallback(() => {
    onOpenChange(false);
    if (done.current) {
      done.current = false;
      onComplete?.();
    }
  }, [onOpenChange, onComplete]);

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      {open && (
        <MergeDialogBody
          key={session}
          {...rest}
          onPhase={(phase) => {
            done.current = phase === "done";
          }}
          onClose={close}
        />
      )}
    </Dialog>
  );
}

interface BodyProps extends Omit<MergeDialogProps, "open" | "onOpenChange" | "onComplete"> {
  onPhase: (phase: Phase) => void;
  onClose: () => void;
}

function MergeDialogBody(props: BodyProps) {
  const dialog = useMergeDialog(props);
  switch (dialog.phase) {
    case "configure":
      return <ConfigureStep dialog={dialog} />;
    case "conflicts":
      return <ConflictsStep dialog={dialog} />;
    case "bisect":
      return <BisectStep dialog={dialog} />;
    default:
      return <DoneStep dialog={dialog} />;
  }
}

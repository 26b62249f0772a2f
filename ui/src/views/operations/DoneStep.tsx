import { Check } from "lucide-react";
import { Button } from "@/components/ui/button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import type { MergeDialogState } from "./useMergeDialog";

/** The operation went through; a squash merge leaves its changes staged for a commit. */
export function DoneStep({ dialog }: { dialog: MergeDialogState }) {
  const { label } = dialog;
  return (
    <DialogContent className="sm:max-w-md">
      <DialogHeader>
        <DialogTitle>{label} Complete</DialogTitle>
      </DialogHeader>
      <div className="flex flex-col items-center gap-2 py-2 text-center text-[13px]">
        <Check className="size-8 text-emerald-500" />
        {/* The dialog's description is the line shown, so the sentence is there (and read) once. */}
        <DialogDescription className="text-[13px] text-foreground">{label} completed successfully</DialogDescription>
        {dialog.squashed && (
          <div className="text-[12px] text-muted-foreground">
            Changes have been staged. Go to the Commit view to create a commit.
          </div>
        )}
      </div>
      <DialogFooter>
        <Button size="sm" onClick={dialog.close}>
          Done
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}

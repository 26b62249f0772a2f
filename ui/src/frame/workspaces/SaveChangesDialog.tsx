import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";

export type SaveChangesChoice = "discard" | "cancel" | "save";

interface Props {
  /** The active workspace's name while the dialog is open, else null. */
  name: string | null;
  onChoose: (choice: SaveChangesChoice) => void;
}

/** Before a new workspace replaces the tabs of one with unsaved changes. */
export function SaveChangesDialog({ name, onChoose }: Props) {
  return (
    <Dialog open={name !== null} onOpenChange={(o) => !o && onChoose("cancel")}>
      <DialogContent className="sm:max-w-[420px]" hideClose>
        <DialogHeader>
          <DialogTitle>Save workspace changes?</DialogTitle>
          <DialogDescription>{`“${name ?? ""}” has unsaved changes.`}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="ghost" size="sm" className="mr-auto" onClick={() => onChoose("discard")}>
            Don't Save
          </Button>
          <Button variant="outline" size="sm" onClick={() => onChoose("cancel")}>
            Cancel
          </Button>
          <Button size="sm" onClick={() => onChoose("save")}>
            Save & Continue
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

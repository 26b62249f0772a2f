import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";

interface Props {
  open: boolean;
  title: string;
  description: string;
  confirmLabel: string;
  onConfirm: (name: string) => void;
  onCancel: () => void;
}

/** Asks for a workspace name; the confirm button waits for a name that is not blank. */
export function WorkspaceNameDialog({ open, title, description, confirmLabel, onConfirm, onCancel }: Props) {
  return (
    <Dialog open={open} onOpenChange={(o) => !o && onCancel()}>
      <DialogContent className="sm:max-w-[420px]">
        {/* Keyed by opening, so every opening starts with an empty field. */}
        {open && <NameForm {...{ title, description, confirmLabel, onConfirm, onCancel }} />}
      </DialogContent>
    </Dialog>
  );
}

function NameForm({ title, description, confirmLabel, onConfirm, onCancel }: Omit<Props, "open">) {
  const [name, setName] = useState("");
  const trimmed = name.trim();
  return (
    <form
      className="grid gap-4"
      onSubmit={(e) => {
        e.preventDefault();
        if (trimmed) onConfirm(trimmed);
      }}
    >
      <DialogHeader>
        <DialogTitle>{title}</DialogTitle>
        <DialogDescription>{description}</DialogDescription>
      </DialogHeader>
      <Input
        autoFocus
        aria-label="Workspace name"
        placeholder="Workspace name"
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
      <DialogFooter>
        <Button variant="outline" size="sm" onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit" size="sm" disabled={!trimmed}>
          {confirmLabel}
        </Button>
      </DialogFooter>
    </form>
  );
}

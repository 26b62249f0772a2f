// The releases tab's dialogs: a confirmation for what cannot be undone, and the file prompt
// shown where the shell has no native file picker (browser mode).

import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Textarea } from "@/components/ui/textarea";
import { parsePathLines } from "@/frame/pickFolders";

export function ConfirmDialog({
  open,
  title,
  text,
  action,
  busyAction,
  busy,
  onCancel,
  onConfirm,
}: {
  open: boolean;
  title: string;
  text: string;
  action: string;
  busyAction: string;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Dialog open={open} onOpenChange={(o) => !o && !busy && onCancel()}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{text}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" size="sm" disabled={busy} onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="destructive" size="sm" disabled={busy} onClick={onConfirm}>
            {busy ? busyAction : action}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** Absolute file paths typed one per line; `onDone([])` when dismissed. */
export function FilePathsDialog({ open, onDone }: { open: boolean; onDone: (paths: string[]) => void }) {
  const [text, setText] = useState("");
  const { paths, invalid } = parsePathLines(text);
  const ok = paths.length > 0 && invalid.length === 0;
  const finish = (chosen: string[]) => {
    setText("");
    onDone(chosen);
  };
  return (
    <Dialog open={open} onOpenChange={(o) => !o && finish([])}>
      <DialogContent className="sm:max-w-[520px]">
        <form
          className="grid gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            if (ok) finish(paths);
          }}
        >
          <DialogHeader>
            <DialogTitle>Select files to upload</DialogTitle>
            <DialogDescription>Enter absolute file paths, one per line.</DialogDescription>
          </DialogHeader>
          <label className="grid gap-1.5 text-sm">
            <span className="font-medium">File paths</span>
            <Textarea
              autoFocus
              rows={4}
              spellCheck={false}
              className="font-mono text-xs"
              placeholder="/home/me/build/app.tar.gz"
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
          </label>
          {invalid.length > 0 && <p className="text-[12px] text-destructive">Not an absolute path: {invalid.join(", ")}</p>}
          <DialogFooter>
            <Button type="button" variant="outline" size="sm" onClick={() => finish([])}>
              Cancel
            </Button>
            <Button type="submit" size="sm" disabled={!ok}>
              Upload
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

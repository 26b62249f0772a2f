import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Textarea } from "@/components/ui/textarea";
import { parsePathLines, registerFolderPrompt } from "./pickFolders";

/**
 * The page's own "Open Repository" dialog, for a shell without a native folder picker. It
 * answers the pending pickFolders() call with the typed paths ([] when dismissed).
 */
export function FolderPathDialog() {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const resolveRef = useRef<((paths: string[]) => void) | null>(null);

  useEffect(
    () =>
      registerFolderPrompt(
        () =>
          new Promise<string[]>((resolve) => {
            // A second request replaces the first, which then chose nothing.
            resolveRef.current?.([]);
            resolveRef.current = resolve;
            setText("");
            setOpen(true);
          }),
      ),
    [],
  );

  // A dialog that goes away with its request still open answers it.
  useEffect(() => () => resolveRef.current?.([]), []);

  const finish = (paths: string[]) => {
    const resolve = resolveRef.current;
    resolveRef.current = null;
    setOpen(false);
    resolve?.(paths);
  };

  const { paths, invalid } = parsePathLines(text);
  const canOpen = paths.length > 0 && invalid.length === 0;

  return (
    <Dialog open={open} onOpenChange={(o) => !o && finish([])}>
      <DialogContent className="sm:max-w-[480px]">
        <form
          className="grid gap-4"
          onSubmit={(e) => {
            e.preventDefault();
            if (canOpen) finish(paths);
          }}
        >
          <DialogHeader>
            <DialogTitle>Open Repository</DialogTitle>
            <DialogDescription>Enter absolute paths, one per line.</DialogDescription>
          </DialogHeader>
          <label className="grid gap-1.5 text-sm">
            <span className="font-medium">Repository path</span>
            <Textarea
              autoFocus
              rows={3}
              spellCheck={false}
              className="font-mono text-xs"
              placeholder="/home/me/projects/app"
              value={text}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={(e) => {
                // Enter opens; Shift+Enter starts another line.
                if (e.key === "Enter" && !e.shiftKey) {
                  e.preventDefault();
                  if (canOpen) finish(paths);
                }
              }}
            />
          </label>
          <DialogFooter>
            <Button variant="outline" size="sm" onClick={() => finish([])}>
              Cancel
            </Button>
            <Button type="submit" size="sm" disabled={!canOpen}>
              Open
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

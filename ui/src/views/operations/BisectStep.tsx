import { Button } from "@/components/ui/button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { ErrorBox, Note } from "./parts";
import type { MergeDialogState } from "./useMergeDialog";

/** A bisect under way: the commit to test, marked good, bad or skipped, or the bisect ended. */
export function BisectStep({ dialog }: { dialog: MergeDialogState }) {
  const { busy, status } = dialog;
  return (
    <DialogContent className="sm:max-w-md">
      <DialogHeader>
        <DialogTitle>Bisect in Progress</DialogTitle>
        <DialogDescription className="sr-only">Bisect in progress</DialogDescription>
      </DialogHeader>
      <div className="space-y-3 text-[12px]">
        <Note tone="sky" title="Bisect in progress">
          Test the current commit and mark it as good, bad, or skip to narrow down the commit that introduced the issue.
        </Note>
        <div>
          Current: <span className="font-mono">{dialog.currentName}</span>
          {status?.detachedAt && <span className="font-mono"> ({status.detachedAt})</span>}
        </div>
        <ErrorBox error={dialog.error} />
      </div>
      <DialogFooter>
        <Button variant="destructive" size="sm" className="mr-auto" onClick={() => void dialog.abort()} disabled={busy}>
          End Bisect
        </Button>
        <Button variant="outline" size="sm" onClick={() => void dialog.mark("skip")} disabled={busy}>
          Skip
        </Button>
        <Button variant="outline" size="sm" onClick={() => void dialog.mark("good")} disabled={busy}>
          Good
        </Button>
        <Button variant="outline" size="sm" onClick={() => void dialog.mark("bad")} disabled={busy}>
          Bad
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}

import { Button } from "@/components/ui/button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Spinner } from "@/components/ui/spinner";
import type { Strategy } from "./model";
import { ErrorBox, Note } from "./parts";
import type { MergeDialogState } from "./useMergeDialog";
import type { ShownPreview } from "./useMergePreview";

const STRATEGIES = [
  ["no-ff", "Merge commit", "Creates a merge commit preserving full branch history"],
  ["ff-only", "Fast-forward only", "Linear history — fails if not possible"],
  ["squash", "Squash", "Collapse all commits into one staged changeset"],
] as const;

/** The merge or rebase to start: its source branch, the merge's strategy and a preview. */
export function ConfigureStep({ dialog }: { dialog: MergeDialogState }) {
  const { mode, status, current, currentName, protectedNames, others, source, strategy, preview, busy } = dialog;
  const verb = mode === "merge" ? "merging" : "rebasing";
  const dirty = status !== null && !status.isClean;
  const startDisabled = busy || !source || dirty || preview.value?.commitCount === 0;
  return (
    <DialogContent className="sm:max-w-md">
      <DialogHeader>
        <DialogTitle>{mode === "merge" ? "Merge Branch" : "Rebase Branch"}</DialogTitle>
        <DialogDescription>
          {mode === "merge" ? `Merge a branch into ${currentName}.` : `Rebase ${currentName} onto another branch.`}
        </DialogDescription>
      </DialogHeader>
      <div className="space-y-3 text-[12px]">
        {mode === "merge" && current && protectedNames.includes(current) && (
          <Note tone="amber" title={`${current} is a protected branch`}>
            Consider using a pull request instead of merging directly.
          </Note>
        )}
        {dirty && (
          <Note tone="amber" title="Working tree has uncommitted changes">
            Commit or stash your changes before {verb}.
          </Note>
        )}
        <div className="space-y-1.5">
          <label className="font-medium" id="merge-source-label">
            {mode === "merge" ? "Merge" : "Rebase onto"}
          </label>
          <Select value={source || undefined} onValueChange={dialog.chooseSource}>
            <SelectTrigger className="w-full" aria-labelledby="merge-source-label">
              <SelectValue placeholder="Select a branch" />
            </SelectTrigger>
            <SelectContent>
              {others.map((name) => (
                <SelectItem key={name} value={name}>
                  {name}
                </SelectItem>
              ))}
              {source && !others.includes(source) && <SelectItem value={source}>{source}</SelectItem>}
            </SelectContent>
          </Select>
          <p className="text-muted-foreground">
            {mode === "merge" ? `Merge ${source || "..."} into ${currentName}` : `Rebase ${currentName} onto ${source || "..."}`}
          </p>
        </div>
        {mode === "merge" ? (
          <div className="space-y-1.5">
            <div className="font-medium">Strategy</div>
            <RadioGroup value={strategy} onValueChange={(v) => dialog.setStrategy(v as Strategy)} aria-label="Strategy">
              {STRATEGIES.map(([value, title, text]) => (
                <label key={value} className="flex items-start gap-2">
                  <RadioGroupItem value={value} aria-label={title} className="mt-0.5" />
                  <span>
                    <span className="font-medium">{title}</span>
                    <span className="block text-muted-foreground">{text}</span>
                  </span>
                </label>
              ))}
            </RadioGroup>
          </div>
        ) : (
          <Note tone="amber" title="Rebase rewrites commit history">
            Do not rebase branches that have been pushed and shared with others.
            {status?.hasUpstream && " This branch has a remote tracking branch — rebasing will require a force push."}
          </Note>
        )}
        {preview.due && <PreviewBox mode={mode} preview={preview} strategy={strategy} />}
        <ErrorBox error={dialog.error} />
      </div>
      <DialogFooter>
        <Button variant="outline" size="sm" onClick={dialog.close}>
          Cancel
        </Button>
        <Button size="sm" onClick={() => void dialog.start()} disabled={startDisabled}>
          {busy && <Spinner />}
          {mode === "merge" ? "Merge" : "Rebase"}
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}

function PreviewBox({ mode, preview, strategy }: { mode: MergeDialogState["mode"]; preview: ShownPreview; strategy: Strategy }) {
  const shown = preview.value;
  return (
    <div className="rounded-md border border-border bg-muted/30 p-2" aria-label="Preview">
      {preview.loading ? (
        <span className="flex items-center gap-2 text-muted-foreground">
          <Spinner /> Loading preview...
        </span>
      ) : shown ? (
        shown.commitCount === 0 ? (
          "Already up to date — nothing to merge."
        ) : (
          <>
            {mode === "merge" ? (
              <div>
                {shown.commitCount} {shown.commitCount > 1 ? "commits" : "commit"} will be merged
              </div>
            ) : (
              preview.replayed !== null && (
                <div>
                  {preview.replayed} {preview.replayed === 1 ? "commit" : "commits"} will be replayed
                </div>
              )
            )}
            {mode === "merge" && shown.canFastForward && strategy !== "ff-only" && (
              <div className="text-muted-foreground">Fast-forward is possible for this merge.</div>
            )}
          </>
        )
      ) : null}
    </div>
  );
}

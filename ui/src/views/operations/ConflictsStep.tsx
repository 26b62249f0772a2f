import { Check, CircleAlert, FilePen, GitMerge, Hand, Loader2, Trash2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { kindLabel, kindOfStatus, sideDeletes, sidesOfKind, takeSideHint } from "@/lib/conflictKind";
import { SideWordsContext, type SideWords } from "@/lib/sideWords";
import { cn } from "@/lib/utils";
import { InlineConflictEditor } from "./InlineConflictEditor";
import { focusMergeEditorWindow } from "./mergeEditorWindow";
import { allResolved, type DialogFile } from "./model";
import { ErrorBox, Note, RowIcon } from "./parts";
import type { MergeDialogState } from "./useMergeDialog";

// The first control a dialog would focus may be a destructive one (Abort, while the file rows
// still load, or with every row resolved): focus the dialog itself so that Enter does nothing.
function focusDialogItself(event: Event) {
  event.preventDefault();
  if (event.target instanceof HTMLElement) event.target.focus();
}

/** The paused operation's conflicted files, each taken from a side, edited or marked resolved. */
export function ConflictsStep({ dialog }: { dialog: MergeDialogState }) {
  const { label, files, editing, windowOpen, busy, words } = dialog;
  const resolvedCount = files.filter((f) => f.resolved).length;
  return (
    <SideWordsContext.Provider value={words}>
      <DialogContent className={cn(editing ? "sm:max-w-3xl" : "sm:max-w-lg")} onOpenAutoFocus={focusDialogItself}>
        <DialogHeader>
          <DialogTitle>Resolve Conflicts</DialogTitle>
          <DialogDescription className="sr-only">
            {label} paused — resolve conflicts to continue
          </DialogDescription>
        </DialogHeader>
        {editing ? (
          <InlineConflictEditor repoPath={dialog.repoPath} file={editing} onBack={() => dialog.setEditing(null)} onResolved={dialog.editorResolved} />
        ) : (
          <div className="space-y-3 text-[12px]">
            <Note tone="amber" title={`${label} paused — resolve conflicts to continue`}>
              {resolvedCount} of {files.length} resolved
            </Note>
            <ul aria-label="Conflicted files" className="max-h-64 space-y-1 overflow-auto">
              {files.map((f) => (
                <ConflictRow key={f.file} file={f} dialog={dialog} />
              ))}
            </ul>
            {windowOpen && (
              <div className="flex items-center gap-2 rounded-md border border-sky-500/30 bg-sky-500/10 p-2">
                <Loader2 className="size-3.5 animate-spin" />
                <span className="flex-1">Resolving conflicts in Merge Editor…</span>
                <Button size="sm" variant="outline" className="h-6" onClick={focusMergeEditorWindow}>
                  Focus Window
                </Button>
              </div>
            )}
            {files.length > 0 && !allResolved(files) && (
              <Button variant="outline" size="sm" className="w-full" disabled={windowOpen} onClick={dialog.launchWindow}>
                <GitMerge />
                {windowOpen ? "Merge Editor Open" : "Open 3-Way Merge Editor"}
              </Button>
            )}
            <ErrorBox error={dialog.error} />
          </div>
        )}
        {!editing && (
          <DialogFooter>
            <Button variant="destructive" size="sm" onClick={() => void dialog.abort()} disabled={busy}>
              Abort {label}
            </Button>
            <Button size="sm" onClick={() => void dialog.continueOp()} disabled={busy || !allResolved(files)}>
              {busy && <Spinner />}
              Continue {label}
            </Button>
          </DialogFooter>
        )}
      </DialogContent>
    </SideWordsContext.Provider>
  );
}

function ConflictRow({ file: f, dialog }: { file: DialogFile; dialog: MergeDialogState }) {
  const busy = dialog.resolving === f.file;
  const { words } = dialog;
  const kind = rowKind(f, words);
  return (
    <li
      aria-label={f.file}
      className={cn(
        "flex items-center gap-2 rounded-md border px-2 py-1",
        f.resolved ? "border-emerald-500/30 bg-emerald-500/5 text-emerald-700 dark:text-emerald-400" : "border-border",
      )}
    >
      {f.resolved ? (
        <Check className="size-3.5 shrink-0" aria-label="Resolved" />
      ) : (
        <CircleAlert className="size-3.5 shrink-0 text-red-500" aria-label="Unresolved" />
      )}
      <span className="min-w-0 flex-1 truncate font-mono" title={f.file}>
        {f.file}
      </span>
      {kind && <span className="shrink-0 text-[11px] text-muted-foreground">{kind}</span>}
      {busy && <Spinner />}
      {!f.resolved && (
        <span className="flex shrink-0 items-center gap-1">
          {(["ours", "theirs"] as const).map((side) => {
            const sides = sidesOfKind(kindOfStatus(f.status) ?? "both-modified");
            return (
              <Button
                key={side}
                size="sm"
                variant="outline"
                className={cn("h-6 px-2", sideDeletes(sides, side) && "text-destructive")}
                title={takeSideHint(sides, side, f.file, words)}
                disabled={busy}
                onClick={() => void dialog.resolve(f.file, side)}
              >
                {sideDeletes(sides, side) && <Trash2 />}
                {words[side].name}
              </Button>
            );
          })}
          <RowIcon label="Open 3-way merge editor" disabled={busy} onClick={() => dialog.setEditing(f.file)}>
            <FilePen />
          </RowIcon>
          <RowIcon label="Mark as manually resolved (stages the file as-is)" disabled={busy} onClick={() => void dialog.resolve(f.file, "manual")}>
            <Hand />
          </RowIcon>
        </span>
      )}
    </li>
  );
}

/** The kind of a conflicted row, in lower case, when it is not the ordinary "both modified". */
function rowKind(f: { status?: string }, words: SideWords): string | null {
  const kind = kindOfStatus(f.status);
  return kind && kind !== "both-modified" ? kindLabel(kind, words).toLowerCase() : null;
}

import { AlertTriangle, Check, CircleAlert, FilePen, GitMerge, Hand, Loader2, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import {
  abortOperation,
  bisectMark,
  continueOperation,
  mergeBranch,
  mergePreview,
  readBranches,
  readConflictFiles,
  rebaseBranch,
  replayedCount,
  resolveConflict,
} from "@/data/operations";
import { KIND_LABELS, kindOfStatus, sideDeletes, sidesOfKind, takeSideHint } from "@/lib/conflictKind";
import { errorMessage } from "@/lib/errors";
import { announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import type { BranchRow, MergePreview } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { InlineConflictEditor } from "./InlineConflictEditor";
import { focusMergeEditorWindow, openMergeEditorWindow } from "./mergeEditorWindow";
import {
  allResolved,
  continueFailure,
  markResolved,
  openingState,
  operationLabel,
  startOutcome,
  type DialogFile,
  type MergeMode,
  type Opening,
  type Phase,
  type Strategy,
} from "./model";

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

const DONE_SCOPES = ["status", "log", "sidebar-core"] as const;

/**
 * Merges or rebases a branch, then stays with the user through the conflicts until the
 * operation is continued or aborted. Opened while an operation is under way, it takes that
 * operation up where it stopped.
 */
// The first control a dialog would focus may be a destructive one (Abort, while the file rows
// still load, or with every row resolved): focus the dialog itself so that Enter does nothing.
function focusDialogItself(event: Event) {
  event.preventDefault();
  if (event.target instanceof HTMLElement) event.target.focus();
}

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

function MergeDialogBody({ mode, sourceBranch, branches: givenBranches, protectedBranches, onPhase, onClose }: BodyProps) {
  const tab = useRepoTab();
  const repoPath = tab.repoPath ?? "";
  const status = tab.status;
  const current = status?.branch ?? null;
  const currentName = current || "HEAD";
  const protectedNames = protectedBranches ?? tab.protectedBranches;

  const [opening] = useState<Opening>(() => openingState(mode, sourceBranch, status, [], current));
  const [operation, setOperation] = useState(opening.operation);
  const [phase, setPhaseState] = useState<Phase>(opening.phase);
  const [loadedBranches, setLoadedBranches] = useState<BranchRow[] | null>(null);
  const [chosenSource, setChosenSource] = useState<string | null>(opening.source || null);
  const [strategy, setStrategy] = useState<Strategy>("no-ff");
  // `replayed` is a rebase's own count; the preview's commitCount is what would come in.
  const [preview, setPreview] = useState<{ key: string; value: MergePreview | null; replayed: number | null } | null>(null);
  const [files, setFiles] = useState<DialogFile[]>([]);
  const [resolving, setResolving] = useState<string | null>(null);
  const [editing, setEditing] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [squashed, setSquashed] = useState(false);
  const [windowOpen, setWindowOpen] = useState(false);

  const setPhase = useCallback(
    (next: Phase) => {
      setPhaseState(next);
      onPhase(next);
    },
    [onPhase],
  );

  const branches = givenBranches ?? loadedBranches ?? [];
  const others = branches.filter((b) => !b.current && b.name !== current).map((b) => b.name);
  const source = chosenSource ?? (opening.phase === "configure" ? (others[0] ?? "") : "");

  useEffect(() => {
    if (givenBranches || opening.phase !== "configure" || !repoPath) return;
    let alive = true;
    readBranches(repoPath).then(
      (list) => alive && setLoadedBranches(list.branches),
      () => alive && setLoadedBranches([]),
    );
    return () => {
      alive = false;
    };
  }, [givenBranches, opening.phase, repoPath]);

  const refreshConflicts = useCallback(() => {
    if (!repoPath) return;
    readConflictFiles(repoPath).then(
      (listed) => setFiles((prev) => markResolved(prev, listed)),
      () => {},
    );
  }, [repoPath]);

  // Files resolved elsewhere (the merge-editor window announces each file it writes, the
  // changes panel its staging) count here too, not only once that window closes.
  useRefreshSubscription(phase === "conflicts" ? repoPath : null, ["status"], refreshConflicts);

  useEffect(() => {
    if (!opening.loadConflicts || !repoPath) return;
    let alive = true;
    readConflictFiles(repoPath).then(
      (listed) => alive && setFiles(listed.map((f) => ({ ...f, resolved: false }))),
      () => alive && setFiles([]),
    );
    return () => {
      alive = false;
    };
  }, [opening.loadConflicts, repoPath]);

  // The preview follows the source, the mode and the phase; only the newest answer counts.
  const previewKey = phase === "configure" && source ? `${mode}\n${source}` : null;
  useEffect(() => {
    if (previewKey === null || !repoPath) return;
    let alive = true;
    const replayed = mode === "rebase" ? replayedCount(repoPath, source).catch(() => null) : Promise.resolve(null);
    Promise.all([mergePreview(repoPath, source), replayed]).then(
      ([value, count]) => alive && setPreview({ key: previewKey, value, replayed: count }),
      () => alive && setPreview({ key: previewKey, value: null, replayed: null }),
    );
    return () => {
      alive = false;
    };
  }, [previewKey, repoPath, source, mode]);
  const previewLoading = previewKey !== null && preview?.key !== previewKey;
  const shownPreview = previewKey !== null && preview?.key === previewKey ? preview.value : null;
  const shownReplayed = previewKey !== null && preview?.key === previewKey ? preview.replayed : null;

  const announceDone = () => void announceRefresh(repoPath, "mutation", [...DONE_SCOPES]);

  const start = async () => {
    if (busy || !source) return;
    setBusy(true);
    setError(null);
    try {
      const result = mode === "merge" ? await mergeBranch(repoPath, source, strategy) : await rebaseBranch(repoPath, source);
      const outcome = startOutcome(result, mode);
      if (outcome.kind === "done") {
        setSquashed(mode === "merge" && (result.squash === true || strategy === "squash"));
        announceDone();
        setPhase("done");
      } else if (outcome.kind === "conflicts") {
        setFiles(outcome.files);
        setOperation(mode);
        setPhase("conflicts");
      } else {
        setError(outcome.message);
      }
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const resolve = async (file: string, resolution: "ours" | "theirs" | "manual") => {
    if (resolving) return;
    setResolving(file);
    setError(null);
    try {
      await resolveConflict(repoPath, file, resolution);
      setFiles((prev) => prev.map((f) => (f.file === file ? { ...f, resolved: true } : f)));
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setResolving(null);
    }
  };

  const continueOp = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await continueOperation(repoPath);
      announceDone();
      setPhase("done");
    } catch (e) {
      const failure = continueFailure(e);
      if (failure.refresh) refreshConflicts();
      setError(failure.message);
    } finally {
      setBusy(false);
    }
  };

  const abort = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      await abortOperation(repoPath);
      announceDone();
      onClose();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const mark = async (which: "good" | "bad" | "skip") => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      const result = await bisectMark(repoPath, which);
      announceDone();
      if (result?.done === true) setPhase("done");
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

  const filesRef = useRef(files);
  useEffect(() => {
    filesRef.current = files;
  });
  const launchWindow = () => {
    if (!repoPath || windowOpen) return;
    setWindowOpen(true);
    void openMergeEditorWindow({
      repoPath,
      operation,
      sourceBranch: source || null,
      targetBranch: current,
      files: () => filesRef.current,
      onEnded: (reason) => {
        setWindowOpen(false);
        if (reason === "closed") refreshConflicts();
      },
    });
  };

  const label = operationLabel(operation);
  const errorBox = error !== null && (
    <div role="alert" className="flex items-start gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-2 text-[12px] text-destructive">
      <CircleAlert className="mt-px size-3.5 shrink-0" />
      <span className="min-w-0 whitespace-pre-wrap break-words">{error}</span>
    </div>
  );

  if (phase === "configure") {
    const verb = mode === "merge" ? "merging" : "rebasing";
    const dirty = status !== null && !status.isClean;
    const startDisabled = busy || !source || dirty || shownPreview?.commitCount === 0;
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
            <Select value={source || undefined} onValueChange={setChosenSource}>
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
              <RadioGroup value={strategy} onValueChange={(v) => setStrategy(v as Strategy)} aria-label="Strategy">
                {(
                  [
                    ["no-ff", "Merge commit", "Creates a merge commit preserving full branch history"],
                    ["ff-only", "Fast-forward only", "Linear history — fails if not possible"],
                    ["squash", "Squash", "Collapse all commits into one staged changeset"],
                  ] as const
                ).map(([value, title, text]) => (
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
          {previewKey !== null && (
            <div className="rounded-md border border-border bg-muted/30 p-2" aria-label="Preview">
              {previewLoading ? (
                <span className="flex items-center gap-2 text-muted-foreground">
                  <Spinner /> Loading preview...
                </span>
              ) : shownPreview ? (
                shownPreview.commitCount === 0 ? (
                  "Already up to date — nothing to merge."
                ) : (
                  <>
                    {mode === "merge" ? (
                      <div>
                        {shownPreview.commitCount} {shownPreview.commitCount > 1 ? "commits" : "commit"} will be merged
                      </div>
                    ) : (
                      shownReplayed !== null && (
                        <div>
                          {shownReplayed} {shownReplayed === 1 ? "commit" : "commits"} will be replayed
                        </div>
                      )
                    )}
                    {mode === "merge" && shownPreview.canFastForward && strategy !== "ff-only" && (
                      <div className="text-muted-foreground">Fast-forward is possible for this merge.</div>
                    )}
                  </>
                )
              ) : null}
            </div>
          )}
          {errorBox}
        </div>
        <DialogFooter>
          <Button variant="outline" size="sm" onClick={onClose}>
            Cancel
          </Button>
          <Button size="sm" onClick={() => void start()} disabled={startDisabled}>
            {busy && <Spinner />}
            {mode === "merge" ? "Merge" : "Rebase"}
          </Button>
        </DialogFooter>
      </DialogContent>
    );
  }

  if (phase === "conflicts") {
    const resolvedCount = files.filter((f) => f.resolved).length;
    return (
      <DialogContent className={cn(editing ? "sm:max-w-3xl" : "sm:max-w-lg")} onOpenAutoFocus={focusDialogItself}>
        <DialogHeader>
          <DialogTitle>Resolve Conflicts</DialogTitle>
          <DialogDescription className="sr-only">
            {label} paused — resolve conflicts to continue
          </DialogDescription>
        </DialogHeader>
        {editing ? (
          <InlineConflictEditor
            repoPath={repoPath}
            file={editing}
            onBack={() => setEditing(null)}
            onResolved={() => {
              const file = editing;
              setEditing(null);
              setFiles((prev) => prev.map((f) => (f.file === file ? { ...f, resolved: true } : f)));
              refreshConflicts();
            }}
          />
        ) : (
          <div className="space-y-3 text-[12px]">
            <Note tone="amber" title={`${label} paused — resolve conflicts to continue`}>
              {resolvedCount} of {files.length} resolved
            </Note>
            <ul aria-label="Conflicted files" className="max-h-64 space-y-1 overflow-auto">
              {files.map((f) => (
                <li
                  key={f.file}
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
                  {rowKind(f) && <span className="shrink-0 text-[11px] text-muted-foreground">{rowKind(f)}</span>}
                  {resolving === f.file && <Spinner />}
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
                            title={takeSideHint(sides, side, f.file)}
                            disabled={resolving === f.file}
                            onClick={() => void resolve(f.file, side)}
                          >
                            {sideDeletes(sides, side) && <Trash2 />}
                            {side === "ours" ? "Ours" : "Theirs"}
                          </Button>
                        );
                      })}
                      <RowIcon label="Open 3-way merge editor" disabled={resolving === f.file} onClick={() => setEditing(f.file)}>
                        <FilePen />
                      </RowIcon>
                      <RowIcon
                        label="Mark as manually resolved (stages the file as-is)"
                        disabled={resolving === f.file}
                        onClick={() => void resolve(f.file, "manual")}
                      >
                        <Hand />
                      </RowIcon>
                    </span>
                  )}
                </li>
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
              <Button variant="outline" size="sm" className="w-full" disabled={windowOpen} onClick={launchWindow}>
                <GitMerge />
                {windowOpen ? "Merge Editor Open" : "Open 3-Way Merge Editor"}
              </Button>
            )}
            {errorBox}
          </div>
        )}
        {!editing && (
          <DialogFooter>
            <Button variant="destructive" size="sm" onClick={() => void abort()} disabled={busy}>
              Abort {label}
            </Button>
            <Button size="sm" onClick={() => void continueOp()} disabled={busy || !allResolved(files)}>
              {busy && <Spinner />}
              Continue {label}
            </Button>
          </DialogFooter>
        )}
      </DialogContent>
    );
  }

  if (phase === "bisect") {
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
            Current: <span className="font-mono">{currentName}</span>
            {status?.detachedAt && <span className="font-mono"> ({status.detachedAt})</span>}
          </div>
          {errorBox}
        </div>
        <DialogFooter>
          <Button variant="destructive" size="sm" className="mr-auto" onClick={() => void abort()} disabled={busy}>
            End Bisect
          </Button>
          <Button variant="outline" size="sm" onClick={() => void mark("skip")} disabled={busy}>
            Skip
          </Button>
          <Button variant="outline" size="sm" onClick={() => void mark("good")} disabled={busy}>
            Good
          </Button>
          <Button variant="outline" size="sm" onClick={() => void mark("bad")} disabled={busy}>
            Bad
          </Button>
        </DialogFooter>
      </DialogContent>
    );
  }

  return (
    <DialogContent className="sm:max-w-md">
      <DialogHeader>
        <DialogTitle>{label} Complete</DialogTitle>
      </DialogHeader>
      <div className="flex flex-col items-center gap-2 py-2 text-center text-[13px]">
        <Check className="size-8 text-emerald-500" />
        {/* The dialog's description is the line shown, so the sentence is there (and read) once. */}
        <DialogDescription className="text-[13px] text-foreground">{label} completed successfully</DialogDescription>
        {squashed && (
          <div className="text-[12px] text-muted-foreground">
            Changes have been staged. Go to the Commit view to create a commit.
          </div>
        )}
      </div>
      <DialogFooter>
        <Button size="sm" onClick={onClose}>
          Done
        </Button>
      </DialogFooter>
    </DialogContent>
  );
}

function Note({ tone, title, children }: { tone: "amber" | "sky"; title: string; children?: React.ReactNode }) {
  return (
    <div
      className={cn(
        "flex gap-2 rounded-md border p-2",
        tone === "amber" ? "border-amber-500/40 bg-amber-500/10" : "border-sky-500/30 bg-sky-500/10",
      )}
    >
      <AlertTriangle className={cn("mt-px size-3.5 shrink-0", tone === "amber" ? "text-amber-500" : "text-sky-500")} />
      <div>
        <div className="font-medium">{title}</div>
        {children && <div className="text-muted-foreground">{children}</div>}
      </div>
    </div>
  );
}

function RowIcon({
  label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  disabled?: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button size="icon-sm" variant="ghost" className="size-6" aria-label={label} disabled={disabled} onClick={onClick}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}

/** The kind of a conflicted row, in lower case, when it is not the ordinary "both modified". */
function rowKind(f: { status?: string }): string | null {
  const kind = kindOfStatus(f.status);
  return kind && kind !== "both-modified" ? KIND_LABELS[kind].toLowerCase() : null;
}

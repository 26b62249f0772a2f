// The merge dialog's state and what it does: the branches and the preview while configuring,
// the start, the conflicted files and their resolutions, continue, abort and bisect marks, and
// the merge-editor window. The dialog's screens only show this and call back into it.

import { useCallback, useEffect, useRef, useState } from "react";
import {
  abortOperation,
  bisectMark,
  continueOperation,
  mergeBranch,
  readBranches,
  readConflictFiles,
  rebaseBranch,
  resolveConflict,
} from "@/data/operations";
import { errorMessage } from "@/lib/errors";
import { announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import { sideWords } from "@/lib/sideWords";
import type { BranchRow } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { openMergeEditorWindow } from "./mergeEditorWindow";
import {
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
import { useMergePreview } from "./useMergePreview";

const DONE_SCOPES = ["status", "log", "sidebar-core"] as const;

export interface MergeDialogOptions {
  mode: MergeMode;
  /** The branch to merge or rebase onto, chosen by the opener; none lets the dialog choose. */
  sourceBranch?: string | null;
  /** The branch rows of the opener; read from the core when not given. */
  branches?: BranchRow[];
  protectedBranches?: string[];
  onPhase: (phase: Phase) => void;
  onClose: () => void;
}

export function useMergeDialog({ mode, sourceBranch, branches: givenBranches, protectedBranches, onPhase, onClose }: MergeDialogOptions) {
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

  const preview = useMergePreview(repoPath, mode, source, phase === "configure");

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

  const markFileResolved = (file: string) => setFiles((prev) => prev.map((f) => (f.file === file ? { ...f, resolved: true } : f)));

  const resolve = async (file: string, resolution: "ours" | "theirs" | "manual") => {
    if (resolving) return;
    setResolving(file);
    setError(null);
    try {
      await resolveConflict(repoPath, file, resolution);
      markFileResolved(file);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setResolving(null);
    }
  };

  /** The inline editor wrote the file it had open. */
  const editorResolved = () => {
    const file = editing;
    setEditing(null);
    if (file !== null) markFileResolved(file);
    refreshConflicts();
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

  return {
    mode,
    repoPath,
    status,
    current,
    currentName,
    protectedNames,
    label: operationLabel(operation),
    /** What each side holds in this operation, for the side buttons and the rows. */
    words: sideWords(operation),
    phase,
    others,
    source,
    chooseSource: setChosenSource,
    strategy,
    setStrategy,
    preview,
    files,
    resolving,
    editing,
    setEditing,
    busy,
    error,
    squashed,
    windowOpen,
    start,
    resolve,
    editorResolved,
    continueOp,
    abort,
    mark,
    launchWindow,
    close: onClose,
  };
}

export type MergeDialogState = ReturnType<typeof useMergeDialog>;

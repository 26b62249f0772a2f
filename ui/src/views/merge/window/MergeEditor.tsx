// The merge editor proper: the conflicted files of one paused operation, their analyses, the
// choices made in them, and the way out (mark resolved, done, abort, close). Nothing reaches
// the index but "Mark Resolved" (and the whole-file choices of a file one side deleted or that
// is not text, which take a side or delete the file at once): drafts
// live in the window and in the saved merge state until the user says a file is done.

import { useCallback, useEffect, useMemo, useState, type MutableRefObject } from "react";
import { getOperationSides, writeResolved } from "@/data/mergeWindow";
import { resolveConflict } from "@/data/operations";
import { errorMessage } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import { SideWordsContext, sideWords } from "@/lib/sideWords";
import type { OperationSides } from "@/lib/types";
import { choiceLines, conflictsOf, isComplete, mergedText } from "../model/merged";
import type { Choice, Resolution } from "../model/types";
import { useAiPreflight } from "../panes/useAiPreflight";
import { FileList } from "./FileList";
import { activeAfterResolve, operationLabel, type InitPayload } from "./fileStates";
import { headerText, sideNamesOf } from "./header";
import { CloseDialog, FirstRunGuide, guideUnseen, JumpDialog, ShortcutsDialog } from "./MergeDialogs";
import { MergePanes } from "./MergePanes";
import { MergeStrips } from "./MergeStrips";
import { MergeToolbar } from "./MergeToolbar";
import { useMergeExits, type FinishKind } from "./useMergeExits";
import { useMergeKeys } from "./useMergeKeys";
import { useMergeSession } from "./useMergeSession";
import { useValidation } from "./useValidation";
import type { AllResolvedPayload } from "./windowShell";

export { ONBOARDING_KEY } from "./MergeDialogs";
export type { FinishKind } from "./useMergeExits";

export interface MergeEditorProps {
  payload: InitPayload;
  /** Emits the event and closes the window. */
  onFinish: (kind: FinishKind, detail?: AllResolvedPayload) => void;
  /** Filled by the editor: what the close button and the native close command run. */
  closeRequest: MutableRefObject<(() => void) | null>;
}

export function MergeEditor({ payload, onFinish, closeRequest: closeRequestRef }: MergeEditorProps) {
  const { repoPath, operation } = payload;
  const [writing, setWriting] = useState(false);
  const [showOnlyConflicts, setShowOnlyConflicts] = useState(false);
  const [showBase, setShowBase] = useState(false);
  const [search, setSearch] = useState<{ replace: boolean } | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [jumpOpen, setJumpOpen] = useState(false);
  const [guideOpen, setGuideOpen] = useState(guideUnseen);
  const [coreSides, setCoreSides] = useState<OperationSides | null>(null);

  // The names git's files give the two sides; the handed-over ones until they arrive.
  useEffect(() => {
    let live = true;
    getOperationSides(repoPath).then(
      (answer) => live && setCoreSides(answer),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [repoPath]);
  const sides = useMemo(() => sideNamesOf(operation, payload, coreSides), [operation, payload, coreSides]);
  const sourceBranch = sides.incoming;
  const targetBranch = sides.target;
  // Every pane, button and list names a side by what it holds here, as the header does.
  const words = useMemo(() => sideWords(operation, sides), [operation, sides]);

  const session = useMergeSession(payload);
  const { files, states, wholeFile, dispatch, activeIndex, activeConflict, setActiveConflict, selectFile, written } = session;
  const currentFile = files[activeIndex] ?? null;
  const current = currentFile ? (states.get(currentFile) ?? null) : null;
  const conflicts = useMemo(() => (current ? conflictsOf(current) : []), [current]);
  const opTitle = operationLabel(operation, true);
  const issues = useValidation(current);

  const { finish, done, abort, requestClose, closeDialogOpen, setCloseDialogOpen } = useMergeExits({
    repoPath,
    onFinish,
    closeRequestRef,
    states,
    currentFile,
    dispatch,
  });

  // ---- actions -------------------------------------------------------------------------------

  const resolveActive = useCallback(
    (choice: Exclude<Choice, "custom">) => {
      if (!current || current.resolved) return;
      const conflict = conflicts[activeConflict];
      if (!conflict || current.resolutions.has(conflict.id)) return;
      const resolution: Resolution = { conflictId: conflict.id, choice, lines: choiceLines(conflict, choice) };
      setActiveConflict(activeAfterResolve(current, activeConflict));
      dispatch({ type: "resolve", file: current.file, conflictId: conflict.id, resolution });
    },
    [current, conflicts, activeConflict, setActiveConflict, dispatch],
  );

  const undoActive = useCallback(() => {
    if (!current) return;
    const conflict = conflicts[activeConflict];
    if (!conflict || !current.resolutions.has(conflict.id)) return;
    dispatch({ type: "resolve", file: current.file, conflictId: conflict.id, resolution: null });
  }, [current, conflicts, activeConflict, dispatch]);

  const canMarkResolved =
    current !== null && !current.resolved && !writing && isComplete(current) && !wholeFile.has(current.file);

  const setFileError = useCallback(
    (message: string) => {
      if (currentFile) dispatch({ type: "error", file: currentFile, message });
    },
    [currentFile, dispatch],
  );

  useAiPreflight({
    repoPath,
    state: current,
    sourceBranch,
    targetBranch,
    getState: session.stateOf,
    applySuggestion: (file, resolution) => dispatch({ type: "suggest", file, resolution }),
    setPreflightLoading: (file, loading) => dispatch({ type: "preflight", file, loading }),
  });

  const afterWritten = useCallback(
    (file: string) => {
      void announceRefresh(repoPath, "mutation", ["status"]).catch(() => {});
      // Every file is written: the editor's part is over; the main window continues.
      if (written(file)) finish("all-resolved");
    },
    [repoPath, written, finish],
  );

  // Writes a file (the merged text, or a side taken whole) and moves on; a failure stays on the file.
  const write = useCallback(
    async (file: string, run: () => Promise<unknown>) => {
      setWriting(true);
      try {
        await run();
        afterWritten(file);
      } catch (e) {
        dispatch({ type: "error", file, message: errorMessage(e) });
      } finally {
        setWriting(false);
      }
    },
    [afterWritten, dispatch],
  );

  const markResolved = useCallback(async () => {
    if (!current || !canMarkResolved || !current.parseResult) return;
    const { file, parseResult, resolutions } = current;
    await write(file, () => writeResolved(repoPath, file, mergedText(parseResult.regions, resolutions)));
  }, [current, canMarkResolved, repoPath, write]);

  const keepSide = useCallback(
    async (side: "ours" | "theirs") => {
      if (!current || current.resolved || writing) return;
      const { file } = current;
      await write(file, () => resolveConflict(repoPath, file, side));
    },
    [current, writing, repoPath, write],
  );

  useMergeKeys({
    resolveActive,
    undoActive,
    markResolved,
    selectFile,
    activeIndex,
    conflictCount: conflicts.length,
    shortcutsOpen,
    jumpOpen,
    search,
    setActiveConflict,
    setShortcutsOpen,
    setJumpOpen,
    setSearch,
    setCloseDialogOpen,
    setShowBase,
  });

  // ---- drawing -------------------------------------------------------------------------------

  const resolvedFiles = files.filter((f) => states.get(f)?.resolved).length;
  const currentWhole = current ? wholeFile.get(current.file) : undefined;

  return (
    <SideWordsContext.Provider value={words}>
      <div className="flex h-full flex-col bg-background text-foreground" data-testid="merge-editor">
        <MergeToolbar
          repoPath={repoPath}
          sidesText={headerText(operation, sides)}
          sourceBranch={sourceBranch}
          targetBranch={targetBranch}
          opLower={operationLabel(operation, false)}
          current={current}
          currentWhole={currentWhole}
          conflictCount={conflicts.length}
          activeConflict={activeConflict}
          setActiveConflict={setActiveConflict}
          dispatch={dispatch}
          onError={setFileError}
          fileCount={files.length}
          resolvedFiles={resolvedFiles}
          everyFileResolved={session.everyFileResolved}
          showOnlyConflicts={showOnlyConflicts}
          onToggleOnlyConflicts={() => setShowOnlyConflicts((on) => !on)}
          showBase={showBase}
          onToggleBase={() => setShowBase((on) => !on)}
          canMarkResolved={canMarkResolved}
          writing={writing}
          onMarkResolved={() => void markResolved()}
          onDone={() => void done()}
          onToggleShortcuts={() => setShortcutsOpen((open) => !open)}
          onAbort={() => setCloseDialogOpen(true)}
          onClose={requestClose}
        />
        <MergeStrips
          fileCount={files.length}
          resolvedFiles={resolvedFiles}
          current={current}
          dispatch={dispatch}
          search={search}
          setSearch={setSearch}
          issues={issues}
          resumeOffered={!!session.resumeOffer}
          onResume={session.resume}
          onDiscard={session.discard}
        />

        <div className="flex min-h-0 flex-1">
          <FileList files={files} states={states} wholeFile={wholeFile} activeIndex={activeIndex} onSelect={selectFile} dispatch={dispatch} />
          <MergePanes
            repoPath={repoPath}
            current={current}
            currentWhole={currentWhole}
            sourceBranch={sourceBranch}
            targetBranch={targetBranch}
            activeConflict={activeConflict}
            onActiveConflictChange={setActiveConflict}
            dispatch={dispatch}
            showOnlyConflicts={showOnlyConflicts}
            showBase={showBase}
            issues={issues}
            writing={writing}
            onRetry={session.loadFile}
            onKeepSide={(side) => void keepSide(side)}
            onError={setFileError}
          />
        </div>

        <CloseDialog
          open={closeDialogOpen}
          onOpenChange={setCloseDialogOpen}
          opTitle={opTitle}
          onCloseWithoutSaving={() => finish("closed")}
          onAbort={() => void abort()}
        />
        <ShortcutsDialog open={shortcutsOpen} onOpenChange={setShortcutsOpen} />
        <JumpDialog open={jumpOpen} onOpenChange={setJumpOpen} current={current} conflicts={conflicts} onJump={setActiveConflict} />
        <FirstRunGuide
          open={guideOpen}
          onClose={(showShortcuts) => {
            setGuideOpen(false);
            if (showShortcuts) setShortcutsOpen(true);
          }}
        />
      </div>
    </SideWordsContext.Provider>
  );
}

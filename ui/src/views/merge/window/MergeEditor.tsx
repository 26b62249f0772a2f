// The merge editor proper: the conflicted files of one paused operation, their analyses, the
// choices made in them, and the way out (mark resolved, done, abort, close). Nothing reaches
// the index but "Mark Resolved" (and the whole-file choices of a file one side deleted or that
// is not text, which take a side or delete the file at once): drafts
// live in the window and in the saved merge state until the user says a file is done.

import {
  AlertTriangle,
  Check,
  ChevronDown,
  ChevronUp,
  Circle,
  CircleDot,
  Eye,
  EyeOff,
  Filter,
  GitMerge,
  Keyboard,
  ListTree,
  Loader2,
  PanelLeft,
  X,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { TitleStrip } from "@/components/TitleStrip";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { ContextMenu, ContextMenuContent, ContextMenuItem, ContextMenuTrigger } from "@/components/ui/context-menu";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import {
  abortOperation,
  checkOperationState,
  continueOperation,
  deleteMergeState,
  getOperationSides,
  loadMergeState,
  saveMergeState,
  validateMergeContent,
  writeResolved,
} from "@/data/mergeWindow";
import { resolveConflict } from "@/data/operations";
import { WholeFileChoice } from "@/components/WholeFileChoice";
import { needsWholeFileChoice, sidesOf, wholeFileKindText, wholeFileSummary, wholeFileTag, type ConflictSides } from "@/lib/conflictKind";
import { errorCode, errorMessage } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import { shortcutHint } from "@/lib/shortcuts";
import { readText, removeKey, writeText } from "@/lib/storage";
import type { OperationSides } from "@/lib/types";
import { cn } from "@/lib/utils";
import { choiceLines, conflictsOf, isComplete, mergedText } from "../model/merged";
import type { Choice, FileState, Resolution, ValidationIssue } from "../model/types";
import { applySuggestion } from "../model/ai";
import { loadPreparedFile } from "../model/load";
import { AiToolbarButtons } from "../panes/AiToolbarButtons";
import { SearchBar } from "../panes/SearchBar";
import { ThreePaneEditor } from "../panes/ThreePaneEditor";
import { useAiPreflight } from "../panes/useAiPreflight";
import {
  activeAfterResolve,
  allResolved,
  closeDecision,
  countText,
  easyHardText,
  failedState,
  fileMark,
  loadedState,
  loadingState,
  operationLabel,
  orderedFiles,
  previewText,
  resetResolutions,
  resolutionCounts,
  resolveAll,
  validationStrip,
  withResolution,
  type InitPayload,
} from "./fileStates";
import { headerText, sideNamesOf } from "./header";
import { runLimited } from "./limit";
import { parseSavedState, resumeFrom, savedStateOf, type SavedMergeState } from "./savedState";
import type { AllResolvedPayload } from "./windowShell";

export const ONBOARDING_KEY = "korvane-merge-onboarding-seen";
export const MAX_ANALYSES_IN_FLIGHT = 5;
const SAVE_DELAY_MS = 1000;
const VALIDATE_DELAY_MS = 500;
const OPERATION_CHECK_MS = 5000;

export type FinishKind = "closed" | "all-resolved";

interface WholeFile {
  sides: ConflictSides;
  textMergeable: boolean;
}

function wholeFilePreview(whole: WholeFile): string {
  return wholeFileSummary(whole.sides, whole.textMergeable).replace(/:$/, ".");
}

export interface MergeEditorProps {
  payload: InitPayload;
  /** Emits the event and closes the window. */
  onFinish: (kind: FinishKind, detail?: AllResolvedPayload) => void;
  /** Filled by the editor: what the close button and the native close command run. */
  closeRequest: MutableRefObject<(() => void) | null>;
}

const FINISHED_SCOPES = ["status", "log", "sidebar-core"] as const;

export function MergeEditor({ payload, onFinish, closeRequest }: MergeEditorProps) {
  const { repoPath, operation } = payload;
  const files = useMemo(() => payload.conflictFiles.map((f) => f.file), [payload]);
  const [states, setStates] = useState<Map<string, FileState>>(
    () => new Map(payload.conflictFiles.map((f) => [f.file, loadingState(f.file, f.resolved)])),
  );
  // Files settled only by taking a side whole (a side deleted them, or they are not text), with
  // the sides that hold them; every other file is merged in the panes.
  const [wholeFile, setWholeFile] = useState<ReadonlyMap<string, WholeFile>>(() => new Map());
  const [activeIndex, setActiveIndex] = useState(0);
  const [activeConflict, setActiveConflict] = useState(0);
  const [writing, setWriting] = useState(false);
  const [showOnlyConflicts, setShowOnlyConflicts] = useState(false);
  const [showBase, setShowBase] = useState(false);
  const [search, setSearch] = useState<{ replace: boolean } | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [jumpOpen, setJumpOpen] = useState(false);
  const [closeDialogOpen, setCloseDialogOpen] = useState(false);
  const [guideOpen, setGuideOpen] = useState(() => readText(ONBOARDING_KEY, null) === null);
  // undefined: not answered yet; null: nothing to offer or decided.
  const [resumeOffer, setResumeOffer] = useState<SavedMergeState | null | undefined>(undefined);
  const [issues, setIssues] = useState<ValidationIssue[]>([]);
  const [fileListWidth, setFileListWidth] = useState(220);
  const [onlyUnresolved, setOnlyUnresolved] = useState(false);
  const [coreSides, setCoreSides] = useState<OperationSides | null>(null);
  const finished = useRef(false);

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
  const sidesText = headerText(operation, sides);

  const currentFile = files[activeIndex] ?? null;
  const current = currentFile ? (states.get(currentFile) ?? null) : null;
  const conflicts = useMemo(() => (current ? conflictsOf(current) : []), [current]);
  const opLower = operationLabel(operation, false);
  const opTitle = operationLabel(operation, true);

  const update = useCallback((file: string, change: (state: FileState) => FileState) => {
    setStates((prev) => {
      const state = prev.get(file);
      if (!state) return prev;
      const next = new Map(prev);
      next.set(file, change(state));
      return next;
    });
  }, []);

  const finish = useCallback(
    (kind: FinishKind, detail?: AllResolvedPayload) => {
      if (finished.current) return;
      finished.current = true;
      onFinish(kind, detail);
    },
    [onFinish],
  );

  // ---- loading -------------------------------------------------------------------------------

  const loadFile = useCallback(
    async (file: string, resolvedInPayload: boolean) => {
      setStates((prev) => new Map(prev).set(file, loadingState(file, resolvedInPayload)));
      try {
        const prepared = await loadPreparedFile(repoPath, file);
        setWholeFile((prev) => {
          const sides = sidesOf(prepared);
          const textMergeable = prepared.textMergeable !== false;
          if (!needsWholeFileChoice(sides, textMergeable)) {
            if (!prev.has(file)) return prev;
            const next = new Map(prev);
            next.delete(file);
            return next;
          }
          return new Map(prev).set(file, { sides, textMergeable });
        });
        setStates((prev) => {
          const before = prev.get(file);
          const loaded = loadedState(file, before?.resolved ?? resolvedInPayload, prepared);
          // A draft resumed while the analysis was on its way is the user's: it stands in for
          // the automatic resolutions, as it would had the analysis come first.
          const resumed = before?.loading && before.resolutions.size > 0;
          return new Map(prev).set(file, resumed ? { ...loaded, resolutions: before.resolutions } : loaded);
        });
      } catch (e) {
        setStates((prev) => new Map(prev).set(file, failedState(file, errorMessage(e))));
      }
    },
    [repoPath],
  );

  useEffect(() => {
    void runLimited(payload.conflictFiles, MAX_ANALYSES_IN_FLIGHT, (f) => loadFile(f.file, f.resolved));
    loadMergeState(repoPath).then(
      (value) => setResumeOffer(parseSavedState(value)),
      () => setResumeOffer(null),
    );
  }, [payload, repoPath, loadFile]);

  // ---- timers --------------------------------------------------------------------------------

  // Drafts are kept by saving the merge state, never by writing the file. Nothing is saved
  // while an earlier session's state is still on offer: it would be overwritten unseen.
  useEffect(() => {
    if (resumeOffer !== null) return;
    const state = savedStateOf(states, activeIndex, Date.now());
    if (!state) return;
    const timer = setTimeout(() => void saveMergeState(repoPath, state).catch(() => {}), SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [states, activeIndex, repoPath, resumeOffer]);

  const everyFileResolved = allResolved(files, states);
  useEffect(() => {
    if (everyFileResolved) void deleteMergeState(repoPath).catch(() => {});
  }, [everyFileResolved, repoPath]);

  const regions = current?.parseResult?.regions ?? null;
  const resolutions = current?.resolutions ?? null;
  useEffect(() => {
    setIssues([]);
    if (!currentFile || !regions || !resolutions) return;
    let live = true;
    const timer = setTimeout(() => {
      validateMergeContent(currentFile, mergedText(regions, resolutions)).then(
        (found) => live && setIssues(Array.isArray(found) ? found : []),
        () => live && setIssues([]),
      );
    }, VALIDATE_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [currentFile, regions, resolutions]);

  useEffect(() => {
    const timer = setInterval(() => {
      checkOperationState(repoPath).then(
        (state) => {
          if (state && !state.inProgressOp && !finished.current) {
            void announceRefresh(repoPath, "mutation", [...FINISHED_SCOPES]).catch(() => {});
            finish("closed");
          }
        },
        () => {},
      );
    }, OPERATION_CHECK_MS);
    return () => clearInterval(timer);
  }, [repoPath, finish]);

  // ---- actions -------------------------------------------------------------------------------

  const selectFile = useCallback(
    (index: number) => {
      if (index < 0 || index >= files.length) return;
      setActiveIndex(index);
      setActiveConflict(0);
    },
    [files.length],
  );

  const resolveActive = useCallback(
    (choice: Exclude<Choice, "custom">) => {
      if (!current || current.resolved) return;
      const conflict = conflicts[activeConflict];
      if (!conflict || current.resolutions.has(conflict.id)) return;
      const resolution: Resolution = { conflictId: conflict.id, choice, lines: choiceLines(conflict, choice) };
      setActiveConflict(activeAfterResolve(current, activeConflict));
      update(current.file, (s) => withResolution(s, resolution, conflict.id));
    },
    [current, conflicts, activeConflict, update],
  );

  const undoActive = useCallback(() => {
    if (!current) return;
    const conflict = conflicts[activeConflict];
    if (!conflict || !current.resolutions.has(conflict.id)) return;
    update(current.file, (s) => withResolution(s, null, conflict.id));
  }, [current, conflicts, activeConflict, update]);

  const canMarkResolved =
    current !== null && !current.resolved && !writing && isComplete(current) && !wholeFile.has(current.file);

  const statesRef = useRef(states);
  statesRef.current = states;
  const activeIndexRef = useRef(activeIndex);
  activeIndexRef.current = activeIndex;

  const setFileError = useCallback((message: string) => {
    if (currentFile) update(currentFile, (s) => ({ ...s, error: message }));
  }, [currentFile, update]);

  useAiPreflight({
    repoPath,
    state: current,
    sourceBranch,
    targetBranch,
    getState: (file) => statesRef.current.get(file),
    applySuggestion: (file, resolution) =>
      update(file, (s) => ({ ...s, resolutions: new Map(applySuggestion(s.resolutions, resolution)) })),
    setPreflightLoading: (file, loading) => update(file, (s) => ({ ...s, aiPreflightLoading: loading })),
  });

  const afterWritten = useCallback(
    (file: string) => {
      void announceRefresh(repoPath, "mutation", ["status"]).catch(() => {});
      const written = (prev: Map<string, FileState>) => {
        const state = prev.get(file);
        return state ? new Map(prev).set(file, { ...state, resolved: true, error: null }) : prev;
      };
      const next = written(statesRef.current);
      setStates(written);
      // Every file is written: the editor's part is over; the main window continues.
      if (allResolved(files, next)) {
        finish("all-resolved");
        return;
      }
      // Moving on is for the user still looking at the file just written: one who picked
      // another file while the write was on its way stays there.
      if (files[activeIndexRef.current] !== file) return;
      const nextIndex = files.findIndex((f) => f !== file && next.get(f)?.resolved !== true);
      if (nextIndex >= 0) selectFile(nextIndex);
    },
    [files, finish, repoPath, selectFile],
  );

  const markResolved = useCallback(async () => {
    if (!current || !canMarkResolved || !current.parseResult) return;
    const file = current.file;
    setWriting(true);
    try {
      await writeResolved(repoPath, file, mergedText(current.parseResult.regions, current.resolutions));
      afterWritten(file);
    } catch (e) {
      update(file, (s) => ({ ...s, error: errorMessage(e) }));
    } finally {
      setWriting(false);
    }
  }, [current, canMarkResolved, repoPath, afterWritten, update]);

  const keepSide = useCallback(
    async (side: "ours" | "theirs") => {
      if (!current || current.resolved || writing) return;
      const file = current.file;
      setWriting(true);
      try {
        await resolveConflict(repoPath, file, side);
        afterWritten(file);
      } catch (e) {
        update(file, (s) => ({ ...s, error: errorMessage(e) }));
      } finally {
        setWriting(false);
      }
    },
    [current, writing, repoPath, afterWritten, update],
  );

  const done = useCallback(async () => {
    let detail: AllResolvedPayload | undefined;
    try {
      await continueOperation(repoPath);
    } catch (e) {
      // The window closes all the same (the main window shows what is left), but the reason
      // travels with the event so the main window can report it.
      const code = errorCode(e);
      detail = { continueError: { message: errorMessage(e), ...(code !== undefined ? { code } : {}) } };
    }
    void announceRefresh(repoPath, "mutation", [...FINISHED_SCOPES]).catch(() => {});
    await deleteMergeState(repoPath).catch(() => {});
    finish("all-resolved", detail);
  }, [repoPath, finish]);

  const abort = useCallback(async () => {
    try {
      await abortOperation(repoPath);
      void announceRefresh(repoPath, "mutation", [...FINISHED_SCOPES]).catch(() => {});
      setCloseDialogOpen(false);
      finish("closed");
    } catch (e) {
      setCloseDialogOpen(false);
      if (currentFile) update(currentFile, (s) => ({ ...s, error: `Abort failed: ${errorMessage(e)}` }));
    }
  }, [repoPath, finish, currentFile, update]);

  const requestClose = useCallback(() => {
    if (closeDecision(states) === "close") finish("closed");
    else setCloseDialogOpen(true);
  }, [states, finish]);

  useEffect(() => {
    closeRequest.current = requestClose;
    return () => {
      closeRequest.current = null;
    };
  }, [closeRequest, requestClose]);

  const resume = useCallback(() => {
    if (!resumeOffer) return;
    const { states: next, activeFileIndex } = resumeFrom(states, resumeOffer, files.length);
    setStates(next);
    if (activeFileIndex !== null) selectFile(activeFileIndex);
    setResumeOffer(null);
  }, [resumeOffer, states, files.length, selectFile]);

  const discard = useCallback(() => {
    setResumeOffer(null);
    void deleteMergeState(repoPath).catch(() => {});
  }, [repoPath]);

  // ---- keyboard ------------------------------------------------------------------------------

  const keyState = useRef({
    resolveActive,
    undoActive,
    markResolved,
    selectFile,
    activeIndex,
    conflictCount: conflicts.length,
    shortcutsOpen,
    jumpOpen,
    search,
  });
  keyState.current = {
    resolveActive,
    undoActive,
    markResolved,
    selectFile,
    activeIndex,
    conflictCount: conflicts.length,
    shortcutsOpen,
    jumpOpen,
    search,
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      if (target && (target.tagName === "INPUT" || target.tagName === "TEXTAREA" || target.isContentEditable)) return;
      const k = keyState.current;
      const mod = e.metaKey || e.ctrlKey;
      const plain = !mod && !e.altKey;
      const handled = () => e.preventDefault();
      if (e.altKey && !mod && (e.key === "ArrowUp" || e.key === "ArrowDown")) {
        handled();
        setActiveConflict((i) => Math.max(0, Math.min(k.conflictCount - 1, i + (e.key === "ArrowUp" ? -1 : 1))));
        return;
      }
      if (plain && (e.key === "1" || e.key === "2" || e.key === "3")) {
        handled();
        k.resolveActive(e.key === "1" ? "ours" : e.key === "2" ? "theirs" : "both");
        return;
      }
      if (plain && e.key === "u") {
        handled();
        k.undoActive();
        return;
      }
      const key = e.key.toLowerCase();
      if (mod && key === "s") {
        handled();
        void k.markResolved();
        return;
      }
      if (plain && e.key === "?") {
        handled();
        setShortcutsOpen((open) => !open);
        return;
      }
      if (e.key === "Escape") {
        if (k.shortcutsOpen) setShortcutsOpen(false);
        else if (k.jumpOpen) setJumpOpen(false);
        else if (k.search) setSearch(null);
        else setCloseDialogOpen(false);
        return;
      }
      if (mod && key === "b") {
        handled();
        setShowBase((on) => !on);
      } else if (mod && key === "g") {
        handled();
        setJumpOpen((open) => !open);
      } else if (mod && key === "f") {
        handled();
        setSearch({ replace: false });
      } else if (mod && key === "h") {
        handled();
        setSearch({ replace: true });
      } else if (mod && (e.key === "[" || e.key === "]")) {
        handled();
        k.selectFile(k.activeIndex + (e.key === "[" ? -1 : 1));
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // ---- drawing -------------------------------------------------------------------------------

  const resolvedFiles = files.filter((f) => states.get(f)?.resolved).length;
  const currentWhole = current ? wholeFile.get(current.file) : undefined;
  const counts = current ? resolutionCounts(current) : null;
  const strip = current && !current.resolved ? validationStrip(issues) : [];
  const showAllChoices = current !== null && !current.resolved && conflicts.length > 0;
  const unsaved = current !== null && !current.resolved && current.resolutions.size > 0;
  const listed = orderedFiles(files, states).filter((f) => {
    if (!onlyUnresolved) return true;
    const s = states.get(f);
    return !s || !isComplete(s);
  });

  return (
    <div className="flex h-full flex-col bg-background text-foreground" data-testid="merge-editor">
      {/* The window's top strip: its title bar too. */}
      <TitleStrip
        role="toolbar"
        aria-label="Merge editor toolbar"
        // One row whatever the width: the branch names give way (their tooltip keeps them whole),
        // and narrower windows show the two view toggles as icons alone.
        className="h-11 shrink-0 flex-nowrap gap-2 overflow-hidden border-b border-border px-3 text-xs whitespace-nowrap [&>*]:shrink-0"
      >
        <GitMerge className="size-4 text-brand" />
        <span className="text-sm font-semibold">Merge Editor</span>
        <span className="min-w-8 shrink! truncate text-muted-foreground" title={sidesText} data-testid="operation-sides">
          {sidesText}
        </span>
        <span className="ml-2 tabular-nums" data-testid="conflict-position">
          {conflicts.length > 0
            ? `Conflict ${Math.min(activeConflict, conflicts.length - 1) + 1}/${conflicts.length}`
            : currentWhole && !current?.resolved
              ? wholeFileKindText(currentWhole.sides, currentWhole.textMergeable)
              : // Nothing is known of a file still being read: not even that it has no conflicts.
                current?.loading || (current !== null && !current.parseResult)
                ? ""
                : "No conflicts"}
        </span>
        <Button
          size="icon-sm"
          variant="ghost"
          title="Previous conflict"
          aria-label="Previous conflict"
          disabled={activeConflict <= 0}
          onClick={() => setActiveConflict((i) => Math.max(0, i - 1))}
        >
          <ChevronUp />
        </Button>
        <Button
          size="icon-sm"
          variant="ghost"
          title="Next conflict"
          aria-label="Next conflict"
          disabled={activeConflict >= conflicts.length - 1}
          onClick={() => setActiveConflict((i) => Math.min(conflicts.length - 1, i + 1))}
        >
          <ChevronDown />
        </Button>
        {showAllChoices && current && (
          <span className="flex items-center gap-1" data-testid="all-choices">
            <span className="text-muted-foreground">All:</span>
            {(
              [
                ["ours", "Ours", "Accept Ours for all unresolved conflicts"],
                ["theirs", "Theirs", "Accept Theirs for all unresolved conflicts"],
                ["both", "Both", "Accept Both (ours first) for all unresolved conflicts"],
              ] as const
            ).map(([choice, label, tip]) => (
              <Button
                key={choice}
                size="sm"
                variant="outline"
                className="h-6 px-2"
                title={tip}
                onClick={() => update(current.file, (s) => resolveAll(s, choice))}
              >
                {label}
              </Button>
            ))}
            <AiToolbarButtons
              activeConflict={activeConflict}
              repoPath={repoPath}
              state={current}
              sourceBranch={sourceBranch}
              targetBranch={targetBranch}
              onResolve={(id, resolution) => update(current.file, (s) => withResolution(s, resolution, id))}
              onActiveConflictChange={setActiveConflict}
              onError={setFileError}
            />
          </span>
        )}
        <Button
          size="sm"
          variant="ghost"
          className="h-6 px-2"
          title={showOnlyConflicts ? "Show all code" : "Show only conflicts"}
          onClick={() => setShowOnlyConflicts((on) => !on)}
        >
          {showOnlyConflicts ? <Eye /> : <EyeOff />}
          <span className="max-[1440px]:sr-only">{showOnlyConflicts ? "Show all code" : "Show only conflicts"}</span>
        </Button>
        <Button
          size="sm"
          variant="ghost"
          className="h-6 px-2"
          title={`${showBase ? "Hide" : "Show"} base panel (${shortcutHint("⌘B")})`}
          onClick={() => setShowBase((on) => !on)}
        >
          <PanelLeft />
          <span className="max-[1440px]:sr-only">{`${showBase ? "Hide" : "Show"} base panel (${shortcutHint("⌘B")})`}</span>
        </Button>
        <span className="ml-auto tabular-nums text-muted-foreground" data-testid="files-progress">
          {resolvedFiles}/{files.length} files
        </span>
        {counts && counts.auto > 0 && <span className="text-emerald-600 dark:text-emerald-400">{counts.auto} auto-resolved</span>}
        {current?.aiPreflightLoading && (
          <span className="flex items-center gap-1 text-muted-foreground">
            <Loader2 className="size-3 animate-spin" /> AI suggesting...
          </span>
        )}
        {counts && !current?.aiPreflightLoading && counts.aiSuggested > 0 && <span>{counts.aiSuggested} AI-suggested</span>}
        {counts && (counts.auto > 0 || current!.suggestedForAi.length > 0) && counts.manual > 0 && (
          <span>{counts.manual} manual</span>
        )}
        {unsaved && <span className="size-2 rounded-full bg-amber-500" title="Unsaved changes" aria-label="Unsaved changes" />}
        <Button
          size="sm"
          variant={current?.resolved ? "outline" : "brand"}
          className="h-7"
          disabled={!canMarkResolved}
          onClick={() => void markResolved()}
        >
          {writing && <Loader2 className="animate-spin" />}
          {current?.resolved ? "Saved" : "Mark Resolved"}
        </Button>
        {everyFileResolved && (
          <Button size="sm" className="h-7 bg-emerald-600 text-white hover:bg-emerald-600/90" onClick={() => void done()}>
            Done
          </Button>
        )}
        <Button
          size="icon-sm"
          variant="ghost"
          title="Keyboard shortcuts (?)"
          aria-label="Keyboard shortcuts (?)"
          onClick={() => setShortcutsOpen((open) => !open)}
        >
          <Keyboard />
        </Button>
        <Button
          size="sm"
          variant="ghost"
          className="h-7 text-destructive"
          title={`Abort ${opLower} and discard all resolutions`}
          onClick={() => setCloseDialogOpen(true)}
        >
          Abort
        </Button>
        <Button size="icon-sm" variant="ghost" title="Close" aria-label="Close" onClick={requestClose}>
          <X />
        </Button>
      </TitleStrip>

      {files.length > 1 && (
        <div className="h-0.5 bg-muted" role="progressbar" aria-valuemin={0} aria-valuemax={files.length} aria-valuenow={resolvedFiles}>
          <div className="h-full bg-emerald-500 transition-all" style={{ width: `${(resolvedFiles / files.length) * 100}%` }} />
        </div>
      )}
      {current?.error && current.versions && (
        <div role="alert" className="flex items-center gap-2 border-b border-destructive/30 bg-destructive/10 px-3 py-1.5 text-xs text-destructive">
          <AlertTriangle className="size-3.5" />
          <span className="flex-1">{current.error}</span>
          <Button size="sm" variant="ghost" className="h-6" onClick={() => update(current.file, (s) => ({ ...s, error: null }))}>
            Dismiss
          </Button>
        </div>
      )}
      {current && current.parseResult && (
        <SearchBar
          state={current}
          open={search !== null}
          replace={search?.replace ?? false}
          onResolve={(id, resolution) => update(current.file, (s) => withResolution(s, resolution, id))}
          onClose={() => setSearch(null)}
          onReplaceChange={(replace) => setSearch({ replace })}
        />
      )}
      {strip.length > 0 && (
        <div className="border-b border-border bg-amber-500/5 px-3 py-1 text-xs" data-testid="validation-strip">
          {strip.map((part, i) => (
            <span
              key={i}
              className={cn(part.tone === "error" && "text-red-600 dark:text-red-400", part.tone === "warning" && "text-amber-600")}
            >
              {part.text}
            </span>
          ))}
        </div>
      )}
      {resumeOffer && (
        <div className="flex items-center gap-2 border-b border-border bg-sky-500/10 px-3 py-1.5 text-xs">
          <span className="flex-1">Previous merge session found. Resume where you left off?</span>
          <Button size="sm" className="h-6" onClick={resume}>
            Resume
          </Button>
          <Button size="sm" variant="ghost" className="h-6" onClick={discard}>
            Discard
          </Button>
        </div>
      )}

      <div className="flex min-h-0 flex-1">
        <ErrorBoundary label="FileListSidebar">
          <nav aria-label="Conflict files" className="flex shrink-0 flex-col border-r border-border" style={{ width: fileListWidth }}>
            <div className="flex h-8 items-center justify-between px-3 text-xs font-semibold">
              <span>Conflict Files</span>
              <Button
                size="icon-sm"
                variant={onlyUnresolved ? "secondary" : "ghost"}
                title={onlyUnresolved ? "Show all files" : "Show only unresolved"}
                aria-label={onlyUnresolved ? "Show all files" : "Show only unresolved"}
                onClick={() => setOnlyUnresolved((on) => !on)}
              >
                <Filter />
              </Button>
            </div>
            <ul role="listbox" aria-label="Conflict files" className="min-h-0 flex-1 overflow-auto text-xs">
              {listed.map((file) => {
                const state = states.get(file)!;
                const index = files.indexOf(file);
                const mark = fileMark(state);
                const count = countText(state);
                const whole = wholeFile.get(file);
                const tag = whole && !state.resolved ? wholeFileTag(whole.sides, whole.textMergeable) : null;
                return (
                  <ContextMenu key={file}>
                    <ContextMenuTrigger asChild>
                      <li
                        role="option"
                        aria-selected={index === activeIndex}
                        title={wholeFile.has(file) && !state.resolved ? wholeFilePreview(wholeFile.get(file)!) : previewText(state)}
                        data-mark={mark}
                        className={cn(
                          "flex cursor-default items-center gap-2 px-3 py-1.5 hover:bg-accent",
                          index === activeIndex && "bg-accent",
                        )}
                        onClick={() => selectFile(index)}
                      >
                        <FileMarkIcon mark={mark} />
                        <span className="min-w-0 flex-1 truncate font-mono">{file}</span>
                        {tag && (
                          <span className="shrink-0 text-[11px] text-muted-foreground" data-testid="file-kind">
                            {tag}
                          </span>
                        )}
                        {!tag && count && (
                          <span
                            className={cn("tabular-nums", isComplete(state) ? "text-emerald-600" : "text-muted-foreground")}
                            title={easyHardText(state) || undefined}
                          >
                            {count}
                          </span>
                        )}
                      </li>
                    </ContextMenuTrigger>
                    <ContextMenuContent>
                      <ContextMenuItem onSelect={() => update(file, (s) => (s.resolved ? s : resolveAll(s, "ours")))}>
                        Accept All Ours
                      </ContextMenuItem>
                      <ContextMenuItem onSelect={() => update(file, (s) => (s.resolved ? s : resolveAll(s, "theirs")))}>
                        Accept All Theirs
                      </ContextMenuItem>
                      <ContextMenuItem onSelect={() => update(file, resetResolutions)}>Reset All Resolutions</ContextMenuItem>
                      <ContextMenuItem onSelect={() => void navigator.clipboard?.writeText(file).catch(() => {})}>
                        Copy Path
                      </ContextMenuItem>
                    </ContextMenuContent>
                  </ContextMenu>
                );
              })}
            </ul>
          </nav>
        </ErrorBoundary>
        <ResizeHandle width={fileListWidth} onWidth={setFileListWidth} />
        <main className="min-w-0 flex-1">
          {!current ? (
            <Centered>Select a file to begin resolving conflicts</Centered>
          ) : current.error && !current.versions && !current.loading ? (
            <Centered>
              <span className="text-destructive">{current.error}</span>
              <Button size="sm" variant="outline" onClick={() => void loadFile(current.file, current.resolved)}>
                Retry
              </Button>
            </Centered>
          ) : currentWhole && !current.resolved && !current.loading ? (
            <WholeFileChoice
              key={current.file}
              file={current.file}
              sides={currentWhole.sides}
              textMergeable={currentWhole.textMergeable}
              ours={current.versions?.ours ?? ""}
              theirs={current.versions?.theirs ?? ""}
              oursNote={targetBranch ?? undefined}
              theirsNote={sourceBranch ?? undefined}
              busy={writing}
              onTake={(side) => void keepSide(side)}
            />
          ) : (
            // The panes stand while the file loads, so that its rows arrive in laid-out panes: one
            // render and one layout, not a second pass to find the panes' sizes and order.
            // Keyed by the file, so another file gets fresh panes and a fresh error boundary.
            <div key={current.file} className="relative h-full">
              <ErrorBoundary label="ThreePaneEditor">
                <ThreePaneEditor
                  repoPath={repoPath}
                  state={current}
                  sourceBranch={sourceBranch}
                  targetBranch={targetBranch}
                  activeConflict={activeConflict}
                  onActiveConflictChange={setActiveConflict}
                  onResolve={(id, resolution) => update(current.file, (s) => withResolution(s, resolution, id))}
                  showOnlyConflicts={showOnlyConflicts}
                  showBase={showBase}
                  validationIssues={issues}
                  onError={setFileError}
                />
              </ErrorBoundary>
              {current.loading && (
                <div className="absolute inset-0 z-30 bg-background/70">
                  <Centered>
                    <Loader2 className="size-4 animate-spin" /> Loading conflict versions...
                  </Centered>
                </div>
              )}
            </div>
          )}
        </main>
      </div>

      <Dialog open={closeDialogOpen} onOpenChange={setCloseDialogOpen}>
        <DialogContent className="sm:max-w-lg">
          <DialogHeader>
            <DialogTitle>Unresolved Conflicts</DialogTitle>
            <DialogDescription>There are unresolved conflicts. What would you like to do?</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setCloseDialogOpen(false)}>
              Continue Editing
            </Button>
            <Button variant="secondary" onClick={() => finish("closed")}>
              Close Without Saving
            </Button>
            <Button variant="destructive" onClick={() => void abort()}>
              Abort {opTitle}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={shortcutsOpen} onOpenChange={setShortcutsOpen}>
        <DialogContent className="sm:max-w-sm">
          <DialogHeader>
            <DialogTitle>Keyboard Shortcuts</DialogTitle>
          </DialogHeader>
          <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-xs">
            {SHORTCUTS.map(([keys, what]) => (
              <div key={keys} className="contents">
                <dt className="font-mono">{shortcutHint(keys)}</dt>
                <dd>{what}</dd>
              </div>
            ))}
          </dl>
        </DialogContent>
      </Dialog>

      <Dialog open={jumpOpen} onOpenChange={setJumpOpen}>
        <DialogContent className="sm:max-w-md">
          <DialogHeader>
            <DialogTitle>Jump to Conflict</DialogTitle>
          </DialogHeader>
          <ul className="max-h-80 overflow-auto text-xs">
            {current &&
              conflicts.map((conflict, i) => (
                <li key={conflict.id}>
                  <button
                    type="button"
                    className="flex w-full items-center gap-3 rounded px-2 py-1 text-left hover:bg-accent"
                    onClick={() => {
                      setActiveConflict(i);
                      setJumpOpen(false);
                    }}
                  >
                    {current.resolutions.has(conflict.id) ? <Check className="size-3 text-emerald-600" /> : <Circle className="size-3 text-red-500" />}
                    <span>#{i + 1}</span>
                    <span>line {conflict.startLine + 1}</span>
                    <span className="text-muted-foreground">{current.conflictClassifications.get(conflict.id) ?? ""}</span>
                    <span className="ml-auto">{conflict.oursLines.length + conflict.theirsLines.length} lines</span>
                  </button>
                </li>
              ))}
          </ul>
        </DialogContent>
      </Dialog>

      <FirstRunGuide
        open={guideOpen}
        onClose={(showShortcuts) => {
          setGuideOpen(false);
          if (showShortcuts) setShortcutsOpen(true);
        }}
      />
    </div>
  );
}

/** The shortcut list, its keys in macOS notation: shown as this platform writes them. */
export const SHORTCUTS: ReadonlyArray<readonly [string, string]> = [
  ["⌥↑ / ⌥↓", "Navigate between conflicts"],
  ["1", "Accept Ours"],
  ["2", "Accept Theirs"],
  ["3", "Accept Both"],
  ["U", "Undo resolution"],
  ["⌘S", "Save / Mark resolved"],
  ["⌘[ / ⌘]", "Previous / Next file"],
  ["⌘B", "Toggle base panel"],
  ["⌘F", "Search"],
  ["⌘H", "Search & Replace"],
  ["⌘G", "Jump to conflict"],
  ["Enter", "Next match (in search)"],
  ["?", "Toggle this panel"],
  ["Esc", "Close dialog / help"],
];

function FileMarkIcon({ mark }: { mark: "resolved" | "partial" | "unresolved" }) {
  if (mark === "resolved") return <Check className="size-3.5 text-emerald-600" aria-label="Resolved" />;
  if (mark === "partial") return <CircleDot className="size-3.5 text-amber-500" aria-label="Partial" />;
  return <Circle className="size-3.5 text-red-500" aria-label="Unresolved" />;
}

function Centered({ children }: { children: React.ReactNode }) {
  return <div className="flex h-full flex-col items-center justify-center gap-3 text-sm text-muted-foreground">{children}</div>;
}

function ResizeHandle({ width, onWidth }: { width: number; onWidth: (w: number) => void }) {
  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-valuenow={width}
      className="w-1 shrink-0 cursor-col-resize hover:bg-border"
      onPointerDown={(e) => {
        const startX = e.clientX;
        const move = (ev: PointerEvent) => onWidth(Math.max(120, Math.min(500, width + ev.clientX - startX)));
        const up = () => {
          window.removeEventListener("pointermove", move);
          window.removeEventListener("pointerup", up);
        };
        window.addEventListener("pointermove", move);
        window.addEventListener("pointerup", up);
      }}
    />
  );
}

function FirstRunGuide({ open, onClose }: { open: boolean; onClose: (showShortcuts: boolean) => void }) {
  const [dontShow, setDontShow] = useState(false);
  const close = (showShortcuts: boolean) => {
    if (dontShow) writeText(ONBOARDING_KEY, "1");
    else removeKey(ONBOARDING_KEY);
    onClose(showShortcuts);
  };
  return (
    <Dialog open={open} onOpenChange={(next) => !next && close(false)}>
      <DialogContent className="sm:max-w-lg">
        <DialogHeader>
          <DialogTitle>Welcome to the Merge Editor</DialogTitle>
          <DialogDescription>Resolve conflicts visually with a 3-pane layout</DialogDescription>
        </DialogHeader>
        <div className="grid gap-3 text-xs">
          <GuideSection icon={<ListTree className="size-4" />} title="3-Pane Layout">
            Ours (left) shows your changes, Theirs (right) shows incoming changes, and Result (center) is where you resolve conflicts.
          </GuideSection>
          <GuideSection icon={<GitMerge className="size-4" />} title="Resolve Conflicts">
            Click Ours, Theirs or Both in the result pane, or use the Accept buttons in the side panes.
          </GuideSection>
          <GuideSection icon={<Keyboard className="size-4" />} title="Keyboard Shortcuts">
            1 2 3 to accept Ours / Theirs / Both, Alt+↑↓ to navigate conflicts, ? for all shortcuts.
          </GuideSection>
          <GuideSection icon={<CircleDot className="size-4" />} title="AI Resolution">
            Use the AI button in the toolbar to let AI suggest resolutions for remaining conflicts.
          </GuideSection>
        </div>
        <label className="flex items-center gap-2 text-xs">
          <Checkbox checked={dontShow} onCheckedChange={(v) => setDontShow(v === true)} />
          Don&apos;t show this again
        </label>
        <DialogFooter>
          <Button variant="outline" onClick={() => close(true)}>
            All Shortcuts
          </Button>
          <Button onClick={() => close(false)}>Get Started</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function GuideSection({ icon, title, children }: { icon: React.ReactNode; title: string; children: React.ReactNode }) {
  return (
    <div className="flex gap-3">
      <div className="mt-0.5 text-brand">{icon}</div>
      <div>
        <div className="font-semibold">{title}</div>
        <div className="text-muted-foreground">{children}</div>
      </div>
    </div>
  );
}

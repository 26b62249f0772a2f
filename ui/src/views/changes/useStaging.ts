import { useCallback, useEffect, useRef, type Dispatch, type RefObject, type SetStateAction } from "react";
import { stageFiles, stageHunk, unstageFiles, unstageHunk } from "@/data/changes";
import { buildHunkPatch } from "@/lib/diff";
import { errorCode, errorMessage, offerStaleLockRemoval, repoNameOf, uiLog } from "@/lib/errors";
import { listen, type EventName } from "@/lib/ipc";
import type { ChangedFileRow, CommitContext, ParsedDiff, RepoStatus } from "@/lib/types";
import { releaseMovedPaths, type ListPaths, type ListSide, type SelectionState } from "./selection";
import { moveRows } from "./staging";
import type { LoadOptions } from "./useWorkingTree";

/** What the panel shows, as of its latest render: actions read it when they run. */
export interface PanelView {
  selection: SelectionState;
  diff: ParsedDiff;
  lists: ListPaths;
  staged: readonly ChangedFileRow[];
  unstaged: readonly ChangedFileRow[];
}

/** The panel's state and readers an action of it changes or calls. */
export interface PanelDeps {
  repoPath: string;
  view: RefObject<PanelView>;
  setSelection: Dispatch<SetStateAction<SelectionState>>;
  setContext: Dispatch<SetStateAction<CommitContext | null>>;
  setBanner: (text: string | null) => void;
  patchStatus: (fields: Partial<RepoStatus>) => void;
  loadContext: (options?: LoadOptions) => Promise<void>;
  loadDiff: (file: string, isStaged: boolean, quiet: boolean) => Promise<void>;
  /** Drop the focused file and its diff. */
  dropFocus: () => void;
}

/**
 * Moving files and hunks between the lists. A file moves at once on screen and the lists are
 * read again after the core answers; a focused file that moves keeps its focus and diff.
 */
export function useStaging({ repoPath, view, setSelection, setContext, setBanner, patchStatus, loadContext, loadDiff }: PanelDeps) {
  const repo = repoNameOf(repoPath);

  const moveFiles = useCallback(
    async function move(paths: string[], target: ListSide): Promise<void> {
      if (paths.length === 0) return;
      const focusBefore = view.current.selection.focus;
      const focusMoves = focusBefore !== null && paths.includes(focusBefore.path);
      setSelection((s) => releaseMovedPaths(s, paths, target));
      setContext((c) => (c ? moveRows(c, paths, target) : c));

      const staging = target === "staged";
      uiLog("git", staging ? "Staging files" : "Unstaging files", { repo, count: paths.length });
      const started = performance.now();
      try {
        await (staging ? stageFiles : unstageFiles)(repoPath, paths);
        uiLog("git", staging ? "Files staged" : "Files unstaged", {
          repo,
          count: paths.length,
          ms: Math.round(performance.now() - started),
        });
        patchStatus({ isClean: false });
        if (focusMoves && focusBefore) void loadDiff(focusBefore.path, staging, true);
        void loadContext();
      } catch (e) {
        if (errorCode(e) === "STALE_INDEX_LOCK") {
          offerStaleLockRemoval(e, repoPath, () => move(paths, target));
        } else {
          setBanner(errorMessage(e));
        }
        void loadContext({ keepBanner: true });
      }
    },
    [repo, repoPath, view, setSelection, setContext, setBanner, patchStatus, loadDiff, loadContext],
  );

  const stageAll = useCallback(() => void moveFiles([...view.current.lists.unstaged], "staged"), [view, moveFiles]);
  const unstageAll = useCallback(() => void moveFiles([...view.current.lists.staged], "unstaged"), [view, moveFiles]);

  const hunkBusy = useRef(false);
  const onHunkAction = useCallback(
    async (header: string) => {
      const focused = view.current.selection.focus;
      if (hunkBusy.current || !focused) return;
      const patch = buildHunkPatch(view.current.diff.raw, header);
      if (patch === null) return;
      hunkBusy.current = true;
      try {
        await (focused.staged ? unstageHunk : stageHunk)(repoPath, patch);
        patchStatus({ isClean: false });
        await loadDiff(focused.path, focused.staged, true);
        void loadContext();
      } catch (e) {
        setBanner(`Hunk ${focused.staged ? "unstage" : "stage"} failed: ${errorMessage(e)}`);
      } finally {
        hunkBusy.current = false;
      }
    },
    [repoPath, view, setBanner, patchStatus, loadDiff, loadContext],
  );
  const onStageHunk = useCallback((header: string) => void onHunkAction(header), [onHunkAction]);

  return { moveFiles, stageAll, unstageAll, onStageHunk };
}

/** The application menu's staging commands, heard while the tab is the active one. */
export function useStagingMenu(
  active: boolean,
  view: RefObject<PanelView>,
  { stageAll, unstageAll, requestDiscardAll }: { stageAll: () => void; unstageAll: () => void; requestDiscardAll: () => void },
) {
  useEffect(() => {
    if (!active) return;
    const actions: Record<string, () => void> = {
      "menu-stage-all": () => {
        if (view.current.lists.unstaged.length > 0) stageAll();
      },
      "menu-unstage-all": () => {
        if (view.current.lists.staged.length > 0) unstageAll();
      },
      "menu-discard-all": requestDiscardAll,
    };
    let ended = false;
    const pending = Object.entries(actions).map(([event, action]) =>
      listen(event as EventName, () => {
        if (!ended) action();
      }),
    );
    return () => {
      ended = true;
      for (const p of pending) p.then((unlisten) => unlisten(), () => {});
    };
  }, [active, view, stageAll, unstageAll, requestDiscardAll]);
}

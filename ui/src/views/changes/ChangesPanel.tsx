import { Archive, Minus, Plus, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Group, Panel, Separator } from "react-resizable-panels";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import {
  discardAll,
  discardFile,
  discardFiles,
  lfsTrack,
  lfsUntrack,
  readCommitContext,
  readFileDiff,
  stageFiles,
  stageHunk,
  stashStaged as stashStagedFiles,
  unstageFiles,
  unstageHunk,
} from "@/data/changes";
import { buildHunkPatch } from "@/lib/diff";
import {
  errorCode,
  errorMessage,
  notifySuccess,
  offerStaleLockRemoval,
  repoNameOf,
  reportError,
  uiLog,
} from "@/lib/errors";
import { emit, listen, openUrl, type EventName } from "@/lib/ipc";
import { announceRefresh } from "@/lib/refresh";
import { shortcutHint } from "@/lib/shortcuts";
import type { ChangedFileRow, CommitContext, ParsedDiff } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { DiffToolbar, DiffViewer, readDiffWordWrap } from "@/views/diff";
import { CommitComposer, type ComposerServices } from "./CommitComposer";
import { DiscardDialog } from "./DiscardDialog";
import { discardFailureText, type DiscardRequest } from "./discard";
import {
  acceptsDrag,
  encodeDragPayload,
  resolveDragPayload,
  STAGING_DRAG_TYPE,
  type StagingDragPayload,
} from "./dragPayload";
import { setMultiFileDragImage } from "./dragImage";
import { FileList, type FileListHandlers } from "./FileList";
import { IgnoreFileDialog } from "./IgnoreFileDialog";
import { lfsCandidates, lfsPatterns, type LfsAction } from "./lfs";
import {
  clearSelection,
  clickRow,
  EMPTY_SELECTION,
  moveFocus,
  pruneSelection,
  releaseMovedPaths,
  selectAllIn,
  type ListSide,
  type Region,
  type SelectionState,
} from "./selection";
import { moveRows } from "./staging";
import { discardAllPatch, discardSomePatch, stashStagedPatch } from "./statusPatch";

const FS_DEBOUNCE_MS = 500;
const GIT_LFS_SITE = "https://git-lfs.com";

export const EMPTY_DIFF: ParsedDiff = { status: "empty", parsed: [], showBothGutters: false, raw: "" };

interface LoadOptions {
  /** Show "Loading..." (only while no context exists yet). */
  showLoading?: boolean;
  /** Keep a banner that a failure has just set. */
  keepBanner?: boolean;
}

interface MenuTarget {
  side: ListSide;
  files: string[];
}

/** The working tree's staged and unstaged files, the diff of the focused one, and the commit bar. */
export function ChangesPanel({ repoPath }: { repoPath: string }) {
  const tab = useRepoTab();
  const { status, patchStatus, layout, updateLayout, active } = tab;
  const repo = repoNameOf(repoPath);

  const [context, setContext] = useState<CommitContext | null>(null);
  const [firstLoad, setFirstLoad] = useState(true);
  const [selection, setSelection] = useState<SelectionState>(EMPTY_SELECTION);
  const [dropTarget, setDropTarget] = useState<ListSide | null>(null);
  const [diff, setDiff] = useState<ParsedDiff>(EMPTY_DIFF);
  const [diffLoading, setDiffLoading] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [discardRequest, setDiscardRequest] = useState<DiscardRequest | null>(null);
  const [discarding, setDiscarding] = useState(false);
  const [ignoreFiles, setIgnoreFiles] = useState<string[] | null>(null);
  const [stashing, setStashing] = useState(false);
  const [wordWrap, setWordWrap] = useState(readDiffWordWrap);
  const [fileChanges, setFileChanges] = useState(0);
  const [menuTarget, setMenuTarget] = useState<MenuTarget | null>(null);

  const staged = useMemo(() => context?.staged ?? [], [context]);
  const unstaged = useMemo(() => context?.unstaged ?? [], [context]);
  const lists = useMemo(
    () => ({ staged: staged.map((r) => r.file), unstaged: unstaged.map((r) => r.file) }),
    [staged, unstaged],
  );

  // Callbacks read the latest values through these, so they can stay stable for the lists.
  const latest = useRef({ context, selection, diff, lists, staged, unstaged });
  useEffect(() => {
    latest.current = { context, selection, diff, lists, staged, unstaged };
  });

  // ---- loading ----------------------------------------------------------------------------

  const contextSeq = useRef(0);
  const loadContext = useCallback(
    async ({ showLoading = false, keepBanner = false }: LoadOptions = {}) => {
      const number = ++contextSeq.current;
      if (!keepBanner) setBanner(null);
      if (showLoading) setFirstLoad(true);
      try {
        const answer = await readCommitContext(repoPath);
        if (number === contextSeq.current) setContext({ staged: answer.staged ?? [], unstaged: answer.unstaged ?? [] });
      } catch (e) {
        if (number === contextSeq.current) setBanner(errorMessage(e));
      } finally {
        if (number === contextSeq.current) setFirstLoad(false);
      }
    },
    [repoPath],
  );

  const statusKey = status ? `${status.stagedCount}:${status.unstagedCount}:${status.statusToken}` : "";

  // The first status after the mount says nothing the mount's own read, made alongside it,
  // does not have: only a later change of it reads again.
  const contextKey = useRef<{ loader: typeof loadContext; key: string } | null>(null);
  useEffect(() => {
    const previous = contextKey.current;
    contextKey.current = { loader: loadContext, key: statusKey };
    if (previous !== null && previous.loader === loadContext && previous.key === "" && statusKey !== "") return;
    void loadContext({ showLoading: latest.current.context === null });
  }, [loadContext, statusKey]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let ended = false;
    const pending = listen("repo-fs-changed", ({ payload }) => {
      if (ended || payload?.repoPath !== repoPath) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        setFileChanges((n) => n + 1);
        void loadContext();
      }, FS_DEBOUNCE_MS);
    });
    return () => {
      ended = true;
      if (timer !== null) clearTimeout(timer);
      pending.then((unlisten) => unlisten(), () => {});
    };
  }, [repoPath, loadContext]);

  const diffSeq = useRef(0);
  const { contextLines, ignoreWhitespace, ignoreBlankLines } = layout;
  const loadDiff = useCallback(
    async (file: string, isStaged: boolean, quiet: boolean) => {
      const number = ++diffSeq.current;
      if (!quiet) setDiffLoading(true);
      try {
        const parsed = await readFileDiff({
          repoPath,
          file,
          staged: isStaged,
          contextLines,
          ...(ignoreWhitespace ? { ignoreWhitespace: true } : {}),
          ...(ignoreBlankLines ? { ignoreBlankLines: true } : {}),
        });
        if (number === diffSeq.current) setDiff(parsed);
      } catch {
        if (number === diffSeq.current) setDiff(EMPTY_DIFF);
      } finally {
        if (number === diffSeq.current) setDiffLoading(false);
      }
    },
    [repoPath, contextLines, ignoreWhitespace, ignoreBlankLines],
  );

  const focus = selection.focus;
  const focusPath = focus?.path ?? null;
  const focusStaged = focus?.staged ?? false;

  useEffect(() => {
    if (focusPath === null) {
      diffSeq.current++;
      setDiff(EMPTY_DIFF);
      setDiffLoading(false);
      return;
    }
    void loadDiff(focusPath, focusStaged, false);
  }, [focusPath, focusStaged, loadDiff, statusKey]);

  const quietDiffReload = useRef({ focusPath, focusStaged, loadDiff });
  useEffect(() => {
    quietDiffReload.current = { focusPath, focusStaged, loadDiff };
  });
  useEffect(() => {
    if (fileChanges === 0) return;
    const { focusPath: path, focusStaged: isStaged, loadDiff: load } = quietDiffReload.current;
    if (path !== null) void load(path, isStaged, true);
  }, [fileChanges]);

  // Paths that left the lists leave the selections too.
  useEffect(() => {
    setSelection((s) => pruneSelection(s, lists));
  }, [lists]);

  const dropFocus = useCallback(() => {
    diffSeq.current++;
    setSelection((s) => (s.focus ? { ...s, focus: null } : s));
    setDiff(EMPTY_DIFF);
    setDiffLoading(false);
  }, []);

  // ---- staging ----------------------------------------------------------------------------

  const moveFiles = useCallback(
    async function move(paths: string[], target: ListSide): Promise<void> {
      if (paths.length === 0) return;
      const focusBefore = latest.current.selection.focus;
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
    [repo, repoPath, patchStatus, loadDiff, loadContext],
  );

  const stageAll = useCallback(() => void moveFiles([...latest.current.lists.unstaged], "staged"), [moveFiles]);
  const unstageAll = useCallback(() => void moveFiles([...latest.current.lists.staged], "unstaged"), [moveFiles]);

  const hunkBusy = useRef(false);
  const onHunkAction = useCallback(
    async (header: string) => {
      const focused = latest.current.selection.focus;
      if (hunkBusy.current || !focused) return;
      const patch = buildHunkPatch(latest.current.diff.raw, header);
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
    [repoPath, patchStatus, loadDiff, loadContext],
  );

  // ---- discarding, stashing, LFS --------------------------------------------------------------

  const requestDiscardAll = useCallback(() => {
    const files = latest.current.lists.unstaged;
    if (files.length > 0) setDiscardRequest({ isAll: true, files: [...files] });
  }, []);

  const confirmDiscard = useCallback(async () => {
    const request = discardRequest;
    if (!request || discarding) return;
    setDiscarding(true);
    const focusedPath = latest.current.selection.focus?.path ?? null;
    const stagedCount = latest.current.staged.length;
    try {
      if (request.isAll) {
        await discardAll(repoPath);
        dropFocus();
        patchStatus(discardAllPatch(stagedCount));
        void loadContext();
      } else if (request.files.length > 1) {
        const result = await discardFiles(repoPath, request.files);
        const discarded = new Set(result.discarded);
        if (focusedPath !== null && discarded.has(focusedPath)) dropFocus();
        const remaining = latest.current.lists.unstaged.filter((p) => !discarded.has(p)).length;
        patchStatus(discardSomePatch(remaining, stagedCount));
        const failure = discardFailureText(result, request.files.length);
        void loadContext({ keepBanner: failure !== null });
        if (failure !== null) setBanner(failure);
      } else if (request.files.length === 1) {
        const file = request.files[0];
        await discardFile(repoPath, file);
        if (focusedPath === file) dropFocus();
        const remaining = latest.current.lists.unstaged.filter((p) => p !== file).length;
        patchStatus(discardSomePatch(remaining, stagedCount));
        void loadContext();
      }
    } catch (e) {
      setBanner(errorMessage(e));
    } finally {
      setDiscarding(false);
      setDiscardRequest(null);
    }
  }, [discardRequest, discarding, repoPath, dropFocus, patchStatus, loadContext]);

  const stashStaged = useCallback(async () => {
    if (stashing) return;
    setStashing(true);
    try {
      const answer = await stashStagedFiles(repoPath);
      if (answer && "ref" in answer) void emit("stash-created", answer).catch(() => {});
      dropFocus();
      patchStatus(stashStagedPatch(latest.current.unstaged.length));
      void loadContext();
      void announceRefresh(repoPath, "mutation", ["stashes", "status", "log"]);
    } catch (e) {
      setBanner(errorMessage(e));
    } finally {
      setStashing(false);
    }
  }, [stashing, repoPath, dropFocus, patchStatus, loadContext]);

  const runLfs = useCallback(
    async (files: string[], action: LfsAction) => {
      const rows = latest.current.unstaged.filter((r) => files.includes(r.file));
      const patterns = lfsPatterns(lfsCandidates(rows, action).map((r) => r.file));
      if (patterns.length === 0) return;
      const tracking = action === "track";
      try {
        await (tracking ? lfsTrack : lfsUntrack)(repoPath, patterns);
        notifySuccess(tracking ? "Tracked with LFS" : "Untracked from LFS", patterns.join(", "));
        void announceRefresh(repoPath, "mutation", ["status"]);
        void loadContext();
      } catch (e) {
        reportError(tracking ? "Failed to track with LFS" : "Failed to untrack from LFS", e, { repoName: repo });
      }
    },
    [repo, repoPath, loadContext],
  );

  // ---- menu relays ----------------------------------------------------------------------

  useEffect(() => {
    if (!active) return;
    const actions: Record<string, () => void> = {
      "menu-stage-all": () => {
        if (latest.current.lists.unstaged.length > 0) stageAll();
      },
      "menu-unstage-all": () => {
        if (latest.current.lists.staged.length > 0) unstageAll();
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
  }, [active, stageAll, unstageAll, requestDiscardAll]);

  // ---- selection and keyboard ------------------------------------------------------------

  const columnRef = useRef<HTMLDivElement>(null);
  const stagedPaneRef = useRef<HTMLDivElement>(null);
  const diffBodyRef = useRef<HTMLDivElement>(null);

  const setRegion = useCallback((region: Region) => {
    setSelection((s) => (s.region === region ? s : { ...s, region }));
  }, []);

  const selectDiffText = useCallback(() => {
    const body = diffBodyRef.current;
    const sel = window.getSelection();
    if (!body || !sel) return;
    const range = document.createRange();
    range.selectNodeContents(body);
    sel.removeAllRanges();
    sel.addRange(range);
  }, []);

  const onColumnKeyDown = useCallback(
    (e: React.KeyboardEvent) => {
      if (!ownKey(e)) return;
      const command = e.metaKey || e.ctrlKey;
      if (e.key === "Escape") {
        setSelection(clearSelection);
        return;
      }
      if (command && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "a") {
        e.preventDefault();
        const region = latest.current.selection.region;
        if (region === "diff") selectDiffText();
        else setSelection((s) => selectAllIn(s, latest.current.lists, region));
        return;
      }
      if ((e.key === "ArrowUp" || e.key === "ArrowDown") && !command && !e.altKey) {
        e.preventDefault();
        setSelection((s) => moveFocus(s, latest.current.lists, e.key === "ArrowUp" ? -1 : 1));
      }
    },
    [selectDiffText],
  );

  const onDiffKeyDown = useCallback(
    (e: React.KeyboardEvent) => {
      if (!ownKey(e)) return;
      if (e.key === "Escape") {
        setSelection(clearSelection);
      } else if ((e.metaKey || e.ctrlKey) && !e.shiftKey && !e.altKey && e.key.toLowerCase() === "a") {
        e.preventDefault();
        selectDiffText();
      }
    },
    [selectDiffText],
  );

  // ---- drag and drop -----------------------------------------------------------------------

  const dragMemory = useRef<StagingDragPayload | null>(null);

  const dropTargetAt = (clientY: number): ListSide => {
    const pane = stagedPaneRef.current;
    if (!pane) return "unstaged";
    return clientY <= pane.getBoundingClientRect().bottom ? "staged" : "unstaged";
  };

  const payloadOf = (dt: DataTransfer) =>
    resolveDragPayload(dragMemory.current, dt, (side) => latest.current.selection.selected[side]);

  const onColumnDragOver = (e: React.DragEvent) => {
    const target = dropTargetAt(e.clientY);
    const payload = payloadOf(e.dataTransfer);
    if (!acceptsDrag(payload, [...e.dataTransfer.types], target)) {
      if (dropTarget !== null) setDropTarget(null);
      return;
    }
    e.preventDefault();
    e.dataTransfer.dropEffect = "move";
    if (dropTarget !== target) setDropTarget(target);
  };

  const onColumnDragLeave = (e: React.DragEvent) => {
    const next = e.relatedTarget as Node | null;
    if (!next || !columnRef.current?.contains(next)) setDropTarget(null);
  };

  const onColumnDrop = (e: React.DragEvent) => {
    e.preventDefault();
    const target = dropTargetAt(e.clientY);
    const payload = payloadOf(e.dataTransfer);
    dragMemory.current = null;
    setDropTarget(null);
    if (payload && payload.from !== target && payload.files.length > 0) void moveFiles(payload.files, target);
  };

  // ---- the lists' handlers (stable: the lists are memoised) -----------------------------------

  const handlers = useMemo<FileListHandlers>(
    () => ({
      onRowClick(side, path, e) {
        setSelection((s) =>
          clickRow(s, latest.current.lists, side, path, {
            shift: e.shiftKey,
            toggle: e.metaKey || e.ctrlKey || e.altKey,
          }),
        );
      },
      onRowDoubleClick(side, path) {
        void moveFiles([path], side === "staged" ? "unstaged" : "staged");
      },
      onCheckbox(side, path) {
        void moveFiles([path], side === "staged" ? "unstaged" : "staged");
      },
      onRowDragStart(side, path, e) {
        const selected = latest.current.selection.selected[side];
        const files = selected.includes(path) ? [...selected] : [path];
        const payload: StagingDragPayload = { from: side, files };
        const { custom, text } = encodeDragPayload(payload);
        e.dataTransfer.setData(STAGING_DRAG_TYPE, custom);
        e.dataTransfer.setData("text/plain", text);
        e.dataTransfer.effectAllowed = "move";
        dragMemory.current = payload;
        if (files.length > 1) setMultiFileDragImage(e.dataTransfer, files.length, side);
        if (!selected.includes(path)) {
          setSelection((s) => clickRow(s, latest.current.lists, side, path, { shift: false, toggle: false }));
        }
      },
      onRowDragEnd() {
        setDropTarget(null);
        setTimeout(() => {
          dragMemory.current = null;
        }, 0);
      },
      onRowContextMenu(side, path) {
        const selected = latest.current.selection.selected[side];
        const files = selected.length > 1 && selected.includes(path) ? [...selected] : [path];
        setMenuTarget({ side, files });
      },
    }),
    [moveFiles],
  );

  const stagedSelected = useMemo(() => new Set(selection.selected.staged), [selection.selected.staged]);
  const unstagedSelected = useMemo(() => new Set(selection.selected.unstaged), [selection.selected.unstaged]);

  const focusedRow: ChangedFileRow | null = useMemo(() => {
    if (!focus) return null;
    return (focus.staged ? staged : unstaged).find((r) => r.file === focus.path) ?? null;
  }, [focus, staged, unstaged]);

  const onStageHunk = useCallback((header: string) => void onHunkAction(header), [onHunkAction]);

  const composerServices = useMemo<ComposerServices>(
    () => ({ setBanner, dropFocus, loadContext: () => void loadContext() }),
    [dropFocus, loadContext],
  );

  // ---- drawing ---------------------------------------------------------------------------

  if (context === null && firstLoad) {
    return <div className="flex h-full items-center justify-center text-xs text-muted-foreground">Loading...</div>;
  }

  const showLfsHint = unstaged.some((r) => r.suggestLfs);

  const listMenu = (side: ListSide) => {
    const target = menuTarget?.side === side ? menuTarget : null;
    if (!target) return null;
    const n = target.files.length;
    const suffix = n > 1 ? ` ${n} files` : "";
    if (side === "staged") {
      return (
        <ContextMenuItem onSelect={() => void moveFiles(target.files, "unstaged")}>Unstage{suffix}</ContextMenuItem>
      );
    }
    const rows = unstaged.filter((r) => target.files.includes(r.file));
    return (
      <>
        <ContextMenuItem onSelect={() => void moveFiles(target.files, "staged")}>Stage{suffix}</ContextMenuItem>
        <ContextMenuItem onSelect={() => setIgnoreFiles(target.files)}>Ignore</ContextMenuItem>
        {lfsCandidates(rows, "track").length > 0 && (
          <ContextMenuItem onSelect={() => void runLfs(target.files, "track")}>Track with LFS</ContextMenuItem>
        )}
        {lfsCandidates(rows, "untrack").length > 0 && (
          <ContextMenuItem onSelect={() => void runLfs(target.files, "untrack")}>Untrack from LFS</ContextMenuItem>
        )}
        <ContextMenuSeparator />
        <ContextMenuItem destructive onSelect={() => setDiscardRequest({ isAll: false, files: target.files })}>
          {n > 1 ? `Discard${suffix}` : "Discard Changes"}
        </ContextMenuItem>
      </>
    );
  };

  const listBody = (side: ListSide) => (
    <ContextMenu onOpenChange={(open) => !open && setMenuTarget(null)}>
      <ContextMenuTrigger asChild>
        <div
          className="min-h-0 flex-1"
          onMouseDown={() => setRegion(side)}
          onContextMenuCapture={() => setMenuTarget(null)}
          onContextMenu={(e) => {
            // Only rows have a menu; the empty area under them has none.
            if (!(e.target as Element).closest?.("[data-path]")) e.preventDefault();
          }}
        >
          <FileList
            side={side}
            rows={side === "staged" ? staged : unstaged}
            selected={side === "staged" ? stagedSelected : unstagedSelected}
            focusPath={focus && focus.staged === (side === "staged") ? focus.path : null}
            emptyText={side === "staged" ? "No staged files" : "No unstaged files"}
            handlers={handlers}
          />
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent>{listMenu(side)}</ContextMenuContent>
    </ContextMenu>
  );

  return (
    <div className="flex h-full min-h-0 flex-col">
      {banner && (
        <div
          role="alert"
          className="shrink-0 whitespace-pre-line break-words border-b border-destructive/30 bg-destructive/10 px-3 py-1.5 text-xs text-destructive"
        >
          {banner}
        </div>
      )}

      <Group
        orientation="horizontal"
        className="min-h-0 flex-1"
        onLayoutChanged={(l, meta) => {
          const pct = l["changes-lists"];
          if (meta.isUserInteraction && typeof pct === "number") updateLayout({ stagingLeftPanelPct: Math.round(pct) });
        }}
      >
        <Panel id="changes-lists" defaultSize={`${clamp(layout.stagingLeftPanelPct, 20, 60)}%`} minSize="20%" maxSize="60%">
          <div
            ref={columnRef}
            tabIndex={0}
            aria-label="Changed files"
            className="h-full outline-none"
            onKeyDown={onColumnKeyDown}
            onDragOver={onColumnDragOver}
            onDragLeave={onColumnDragLeave}
            onDrop={onColumnDrop}
          >
            <Group
              orientation="vertical"
              className="h-full"
              onLayoutChanged={(l, meta) => {
                const pct = l["changes-staged"];
                if (meta.isUserInteraction && typeof pct === "number") updateLayout({ stagingStagedPct: Math.round(pct) });
              }}
            >
              <Panel id="changes-staged" defaultSize={`${clamp(layout.stagingStagedPct, 15, 85)}%`} minSize="15%" maxSize="85%">
                <div
                  ref={stagedPaneRef}
                  className={cn(
                    "flex h-full flex-col",
                    dropTarget === "staged" && "bg-green-500/5 outline outline-2 -outline-offset-2 outline-green-500/60",
                  )}
                >
                  <PaneHeader title="Staged" count={staged.length}>
                    {staged.length > 0 && (
                      <>
                        <HeaderButton
                          tooltip="Move all files back to unstaged"
                          hint="⌘⇧U"
                          onClick={unstageAll}
                          label="Unstage All"
                        >
                          <Minus />
                          Unstage All
                        </HeaderButton>
                        <HeaderButton tooltip="Stash staged files" onClick={() => void stashStaged()} label="Stash staged files" icon>
                          {stashing ? <Spinner /> : <Archive />}
                        </HeaderButton>
                      </>
                    )}
                  </PaneHeader>
                  {listBody("staged")}
                </div>
              </Panel>
              <Separator className="h-px bg-border data-[separator=hover]:bg-ring/50 data-[separator=active]:bg-ring" />
              <Panel id="changes-unstaged" minSize="15%">
                <div
                  className={cn(
                    "flex h-full flex-col",
                    dropTarget === "unstaged" && "bg-amber-500/5 outline outline-2 -outline-offset-2 outline-amber-500/60",
                  )}
                >
                  <PaneHeader title="Unstaged" count={unstaged.length} alwaysCount>
                    {unstaged.length > 0 && (
                      <>
                        <HeaderButton tooltip="Stage all files for commit" hint="⌘⇧G" onClick={stageAll} label="Stage All">
                          <Plus />
                          Stage All
                        </HeaderButton>
                        <HeaderButton
                          tooltip="Discard all unstaged changes"
                          onClick={requestDiscardAll}
                          label="Discard all unstaged changes"
                          icon
                          destructive
                        >
                          <Trash2 />
                        </HeaderButton>
                      </>
                    )}
                  </PaneHeader>
                  {showLfsHint && (
                    <div className="shrink-0 border-b border-border bg-amber-500/10 px-2 py-1 text-[11px] text-amber-700 dark:text-amber-400">
                      Large binary files detected that may benefit from{" "}
                      <a
                        href={GIT_LFS_SITE}
                        className="underline underline-offset-2"
                        onClick={(e) => {
                          e.preventDefault();
                          openUrl(GIT_LFS_SITE).catch((err: unknown) => reportError("Could not open the link", err));
                        }}
                      >
                        Git LFS
                      </a>{" "}
                      tracking.
                    </div>
                  )}
                  {listBody("unstaged")}
                </div>
              </Panel>
            </Group>
          </div>
        </Panel>
        <Separator className="w-px bg-border data-[separator=hover]:bg-ring/50 data-[separator=active]:bg-ring" />
        <Panel id="changes-diff" minSize="20%">
          <div
            tabIndex={0}
            aria-label="Diff"
            className="flex h-full min-w-0 flex-col outline-none"
            onMouseDown={() => setRegion("diff")}
            onKeyDown={onDiffKeyDown}
          >
            {focus ? (
              <>
                <div className="flex h-8 shrink-0 items-center gap-2 border-b border-border px-2">
                  <span className="min-w-0 flex-1 truncate font-mono text-xs" title={focus.path}>
                    {focus.path}
                  </span>
                  <DiffToolbar layout={layout} onLayoutChange={updateLayout} wordWrap={wordWrap} onWordWrapChange={setWordWrap} />
                </div>
                {/* The viewer stays mounted under the loading note, so a reload of the same file
                    keeps what the viewer holds (an accepted large diff). */}
                <div className="relative min-h-0 flex-1">
                  <div ref={diffBodyRef} className="h-full">
                    <DiffViewer
                      diff={diff}
                      fileInfo={focusedRow}
                      wordWrap={wordWrap}
                      mode={layout.diffMode}
                      largeDiffThreshold={layout.largeDiffThreshold}
                      onStageHunk={onStageHunk}
                      hunkActionLabel={focus.staged ? "Unstage Hunk" : "Stage Hunk"}
                    />
                  </div>
                  {diffLoading && (
                    <div className="absolute inset-0 flex items-center justify-center bg-background text-xs text-muted-foreground">
                      Loading diff...
                    </div>
                  )}
                </div>
              </>
            ) : (
              <div className="flex h-full items-center justify-center text-xs text-muted-foreground">
                Select a file to view diff
              </div>
            )}
          </div>
        </Panel>
      </Group>

      <CommitComposer
        repoPath={repoPath}
        stagedCount={staged.length}
        unstagedCount={unstaged.length}
        services={composerServices}
      />

      <DiscardDialog
        request={discardRequest}
        running={discarding}
        onConfirm={() => void confirmDiscard()}
        onCancel={() => setDiscardRequest(null)}
      />
      <IgnoreFileDialog
        open={ignoreFiles !== null}
        files={ignoreFiles ?? []}
        repoPath={repoPath}
        onOpenChange={(open) => !open && setIgnoreFiles(null)}
      />
    </div>
  );
}

// Menus and lists drawn in portals still bubble their keys through a pane in React's tree;
// only presses inside the pane's own elements count.
function ownKey(e: React.KeyboardEvent): boolean {
  return !e.defaultPrevented && e.currentTarget.contains(e.target as Node);
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, Number.isFinite(value) ? value : min));
}

interface PaneHeaderProps {
  title: string;
  count: number;
  /** Show the count badge for an empty list too. */
  alwaysCount?: boolean;
  children?: React.ReactNode;
}

function PaneHeader({ title, count, alwaysCount, children }: PaneHeaderProps) {
  return (
    <div className="flex h-8 shrink-0 items-center gap-1.5 border-b border-border px-2">
      <span className="text-xs font-semibold">{title}</span>
      {(count > 0 || alwaysCount) && <Badge>{count}</Badge>}
      <div className="ml-auto flex items-center gap-1">{children}</div>
    </div>
  );
}

interface HeaderButtonProps {
  tooltip: string;
  hint?: string;
  label: string;
  onClick: () => void;
  icon?: boolean;
  destructive?: boolean;
  children: React.ReactNode;
}

function HeaderButton({ tooltip, hint, label, onClick, icon, destructive, children }: HeaderButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          variant="ghost"
          size={icon ? "icon-sm" : "sm"}
          aria-label={label}
          className={cn("h-6 gap-1 px-1.5 text-[11px] [&_svg]:size-3.5", icon && "w-6", destructive && "text-destructive")}
          onClick={onClick}
        >
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>
        {tooltip}
        {hint && <span className="ml-2 text-muted-foreground">{shortcutHint(hint)}</span>}
      </TooltipContent>
    </Tooltip>
  );
}

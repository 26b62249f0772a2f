import { useCallback, useMemo, useRef, useState } from "react";
import { FilesWithDiff, LoadingDiff } from "@/components/FilesWithDiff";
import type { ChangedFileRow } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { DiffToolbar, DiffViewer, readDiffWordWrap } from "@/views/diff";
import { CommitComposer, type ComposerServices } from "./CommitComposer";
import { DiscardDialog } from "./DiscardDialog";
import type { FileListHandlers } from "./FileList";
import { IgnoreFileDialog } from "./IgnoreFileDialog";
import { StagedPane, UnstagedPane, type ListMenuActions } from "./StagingPanes";
import { useFocusedDiff } from "./useFocusedDiff";
import { useLatest } from "./useLatest";
import { useStaging, useStagingMenu, type PanelDeps } from "./useStaging";
import { useStagingDrag } from "./useStagingDrag";
import { useStagingSelection } from "./useStagingSelection";
import { useTreeActions } from "./useTreeActions";
import { useWorkingTree } from "./useWorkingTree";

/** The working tree's staged and unstaged files, the diff of the focused one, and the commit bar. */
export function ChangesPanel({ repoPath }: { repoPath: string }) {
  const { status, patchStatus, layout, updateLayout, active } = useRepoTab();
  const statusKey = status ? `${status.stagedCount}:${status.unstagedCount}:${status.statusToken}` : "";

  const tree = useWorkingTree(repoPath, statusKey);
  const { context, setContext, setBanner, loadContext, staged, unstaged, lists } = tree;

  const columnRef = useRef<HTMLDivElement>(null);
  const stagedPaneRef = useRef<HTMLDivElement>(null);
  const diffBodyRef = useRef<HTMLDivElement>(null);
  const selectDiffText = useCallback(() => {
    const body = diffBodyRef.current;
    const sel = window.getSelection();
    if (!body || !sel) return;
    const range = document.createRange();
    range.selectNodeContents(body);
    sel.removeAllRanges();
    sel.addRange(range);
  }, []);

  const picking = useStagingSelection(lists, selectDiffText);
  const { selection, setSelection, setRegion, click, unfocus } = picking;
  const focus = selection.focus;

  const { diff, diffLoading, loadDiff, clearDiff } = useFocusedDiff(repoPath, layout, focus, statusKey, tree.fileChanges);
  const [wordWrap, setWordWrap] = useState(readDiffWordWrap);
  const [ignoreFiles, setIgnoreFiles] = useState<string[] | null>(null);

  const view = useLatest({ selection, diff, lists, staged, unstaged });
  const dropFocus = useCallback(() => {
    clearDiff();
    unfocus();
  }, [clearDiff, unfocus]);

  const deps: PanelDeps = {
    repoPath,
    view,
    setSelection,
    setContext,
    setBanner,
    patchStatus,
    loadContext,
    loadDiff,
    dropFocus,
  };
  const { moveFiles, stageAll, unstageAll, onStageHunk } = useStaging(deps);
  const actions = useTreeActions(deps);
  const { setDiscardRequest, runLfs } = actions;
  useStagingMenu(active, view, { stageAll, unstageAll, requestDiscardAll: actions.requestDiscardAll });

  const drag = useStagingDrag({ columnRef, stagedPaneRef, selection: picking.latestSelection, click, moveFiles });
  const { onRowDragStart, onRowDragEnd } = drag;

  // Stable, so the memoised lists draw again only when their rows or selection change.
  const handlers = useMemo<Omit<FileListHandlers, "onRowContextMenu">>(
    () => ({
      onRowClick(side, path, e) {
        click(side, path, { shift: e.shiftKey, toggle: e.metaKey || e.ctrlKey || e.altKey });
      },
      onRowDoubleClick(side, path) {
        void moveFiles([path], side === "staged" ? "unstaged" : "staged");
      },
      onCheckbox(side, path) {
        void moveFiles([path], side === "staged" ? "unstaged" : "staged");
      },
      onRowDragStart,
      onRowDragEnd,
    }),
    [click, moveFiles, onRowDragStart, onRowDragEnd],
  );

  const menu = useMemo<ListMenuActions>(
    () => ({
      move: (files, target) => void moveFiles(files, target),
      ignore: setIgnoreFiles,
      lfs: (files, action) => void runLfs(files, action),
      discard: (files) => setDiscardRequest({ isAll: false, files }),
    }),
    [moveFiles, runLfs, setDiscardRequest],
  );

  const focusedRow: ChangedFileRow | null = useMemo(() => {
    if (!focus) return null;
    return (focus.staged ? staged : unstaged).find((r) => r.file === focus.path) ?? null;
  }, [focus, staged, unstaged]);

  const composerServices = useMemo<ComposerServices>(
    () => ({ setBanner, dropFocus, loadContext: () => void loadContext() }),
    [setBanner, dropFocus, loadContext],
  );

  if (context === null && tree.firstLoad) {
    return <div className="flex h-full items-center justify-center text-xs text-muted-foreground">Loading...</div>;
  }

  const listOf = (side: "staged" | "unstaged") => ({
    rows: side === "staged" ? staged : unstaged,
    selected: selection.selected[side],
    focusPath: focus && focus.staged === (side === "staged") ? focus.path : null,
    handlers,
    menu,
    enterRegion: setRegion,
    dropping: drag.dropTarget === side,
  });

  return (
    <div className="flex h-full min-h-0 flex-col">
      {tree.banner && (
        <div
          role="alert"
          className="shrink-0 whitespace-pre-line break-words border-b border-destructive/30 bg-destructive/10 px-3 py-1.5 text-xs text-destructive"
        >
          {tree.banner}
        </div>
      )}

      <FilesWithDiff
        className="min-h-0 flex-1"
        column={{
          id: "changes-lists",
          pct: layout.stagingLeftPanelPct,
          onResize: (pct) => updateLayout({ stagingLeftPanelPct: pct }),
          props: {
            ref: columnRef,
            "aria-label": "Changed files",
            onKeyDown: picking.onColumnKeyDown,
            onDragOver: drag.onColumnDragOver,
            onDragLeave: drag.onColumnDragLeave,
            onDrop: drag.onColumnDrop,
          },
        }}
        top={{
          id: "changes-staged",
          pct: layout.stagingStagedPct,
          minPct: 15,
          onResize: (pct) => updateLayout({ stagingStagedPct: pct }),
          children: (
            <StagedPane
              ref={stagedPaneRef}
              {...listOf("staged")}
              stashing={actions.stashing}
              onUnstageAll={unstageAll}
              onStash={() => void actions.stashStaged()}
            />
          ),
        }}
        bottom={{
          id: "changes-unstaged",
          children: <UnstagedPane {...listOf("unstaged")} onStageAll={stageAll} onDiscardAll={actions.requestDiscardAll} />,
        }}
        pane={{ id: "changes-diff", label: "Diff", onMouseDown: () => setRegion("diff"), onKeyDown: picking.onDiffKeyDown }}
        path={focus?.path ?? null}
        tools={<DiffToolbar layout={layout} onLayoutChange={updateLayout} wordWrap={wordWrap} onWordWrapChange={setWordWrap} />}
      >
        {focus && (
          <LoadingDiff bodyRef={diffBodyRef} loading={diffLoading}>
            <DiffViewer
              diff={diff}
              fileInfo={focusedRow}
              wordWrap={wordWrap}
              mode={layout.diffMode}
              largeDiffThreshold={layout.largeDiffThreshold}
              onStageHunk={onStageHunk}
              hunkActionLabel={focus.staged ? "Unstage Hunk" : "Stage Hunk"}
            />
          </LoadingDiff>
        )}
      </FilesWithDiff>

      <CommitComposer
        repoPath={repoPath}
        stagedCount={staged.length}
        unstagedCount={unstaged.length}
        services={composerServices}
      />

      <DiscardDialog
        request={actions.discardRequest}
        running={actions.discarding}
        onConfirm={() => void actions.confirmDiscard()}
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

import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { uiLog } from "@/lib/errors";
import { emit, listen, openUrl, type EventName } from "@/lib/ipc";
import { useQuickUndo } from "@/data/timeMachine";
import { originWebUrl, setQuickUndoMenuEnabled, useMenuItems, type MenuHandlers } from "@/lib/menu";
import { ShortcutsEnabledContext } from "@/lib/shortcuts";
import { RepoTabContext, type RepoTabState } from "@/state/repoTab";
import { isAreaTab, storedGithubTab } from "@/views/github/areaRules";
import type { NavigableTab } from "@/views/github/data/context";
import { requestCommitBarOpen, toggleCommitBarDirect } from "@/views/changes";
import { MergeDialogHost } from "@/views/operations";
import { buildPaletteActions, type PaletteAction } from "@/views/palette/actions";
import { quickUndoEntry } from "@/views/timemachine/quickUndo";
import type { QuickUndoRequest } from "@/views/timemachine/TimeMachineView";
import { RepoSidebar } from "@/views/sidebar";
import { SidebarColumn } from "@/views/sidebar/SidebarColumn";
import { BranchHeader, Toolbar } from "@/views/toolbar";
import { ActionSheet, toggledSheet, type SheetAction } from "./ActionSheet";
import { RepoTabEngine } from "./engine";
import { LogSettledContext, PanelsReadyContext, usePanelsAfterLog } from "@/state/firstPaint";
import { LogArea } from "./LogArea";
import { RepoFailure, StatusErrorLine, TabErrorLine } from "./RepoMessages";
import { askOpenPrsEarly } from "@/views/github/prs/earlyList";
import { pageServices } from "./services";
import { commitBarToggleSteps, type MainView } from "./tabRules";

const CommandPalette = lazy(() => import("@/views/palette/CommandPalette").then((m) => ({ default: m.CommandPalette })));
const SettingsView = lazy(() => import("@/views/settings/SettingsView").then((m) => ({ default: m.SettingsView })));
const TimeMachineView = lazy(() => import("@/views/timemachine/TimeMachineView").then((m) => ({ default: m.TimeMachineView })));
const StackView = lazy(() => import("@/views/stack/StackView").then((m) => ({ default: m.StackView })));
const GithubArea = lazy(() => import("@/views/github/GithubArea").then((m) => ({ default: m.GithubArea })));

export interface RepoTabStatus {
  dirty: boolean;
  unpushed: boolean;
  loading: boolean;
  /** No repository at the path: the tab shows why, and the path leaves the recent list. */
  missing: boolean;
}

export interface RepoTabProps {
  tabId: string;
  repoPath: string;
  active: boolean;
  onReportStatus: (status: RepoTabStatus) => void;
}

/** Menu items whose only job is to pass the choice on to the view that owns the action. */
const RELAYED_MENU_IDS = [
  "commit",
  "commit-push",
  "amend-commit",
  "ai-commit-message",
  "stage-all",
  "unstage-all",
  "discard-all",
  "merge-branch",
  "rebase-branch",
  "stash-apply",
  "stash-drop",
  "create-tag",
  "cherry-pick",
  "revert-commit",
  "reset-to-commit",
] as const;

/** The palette actions this tab can carry out; the views behind the others are not there yet. */
const SERVED_PALETTE_ACTIONS = new Set([
  "git.push",
  "git.push-dialog",
  "git.commit",
  "view.toggle-bottom",
  "view.filesearch",
  "nav.settings",
  "view.branches",
  "view.radar",
  "nav.github",
  "nav.github-prs",
  "nav.github-actions",
  "nav.github-issues",
  "nav.timemachine",
  "nav.stack",
  "view.release",
  "git.undo",
]);

const GITHUB_MENU_TABS: Record<string, NavigableTab> = {
  "github-overview": "overview",
  "github-prs": "prs",
  "github-issues": "issues",
  "github-actions": "actions",
  "github-releases": "releases",
  "github-billing": "billing",
  "github-settings": "settings",
};

/** Where the GitHub view opens; a new navigation number moves an open area there. */
interface GithubAt {
  tab: NavigableTab;
  issueNumber: number | null;
  prNumber: number | null;
  releaseId: number | null;
  create: boolean;
  navigation: number;
}

function numberOr(value: unknown): number | null {
  return typeof value === "number" && Number.isSafeInteger(value) && value > 0 ? value : null;
}

const VIEW_NAMES: Record<MainView, string> = {
  log: "Commit Log",
  timemachine: "Time Machine",
  stack: "Stacks",
  github: "GitHub",
  settings: "Settings",
};

const noop = () => {};

/** Numbers each undo chosen, so that the same undo chosen twice is two requests. */
let undoRequestCount = 0;

function send(event: EventName, payload?: unknown): void {
  emit(event, payload as never).catch(noop);
}

/**
 * One open repository. The tab keeps its state while in the background (its views are built
 * anew each time it becomes active), and only the active tab watches, polls and fetches.
 */
export function RepoTab(props: RepoTabProps) {
  // A tab that comes to hold another repository starts over, with nothing of the old one.
  return <RepoTabBody key={`${props.tabId}\n${props.repoPath}`} {...props} />;
}

function RepoTabBody({ tabId, repoPath, active, onReportStatus }: RepoTabProps) {
  const [engine] = useState(() => new RepoTabEngine(tabId, repoPath, pageServices));
  useEffect(() => {
    engine.start();
    return () => engine.stop();
  }, [engine]);
  useEffect(() => {
    engine.setActive(active);
  }, [engine, active]);
  const snap = useSyncExternalStore(engine.subscribe, engine.getSnapshot);

  const dirty = snap.status !== null && !snap.status.isClean;
  const unpushed = (snap.status?.aheadCount ?? 0) > 0;
  const loading = snap.loadingCount > 0;
  const missing = snap.status === null && snap.statusError !== null && snap.statusAbsence !== null;
  const reportRef = useRef(onReportStatus);
  useEffect(() => {
    reportRef.current = onReportStatus;
  });
  useEffect(() => {
    reportRef.current({ dirty, unpushed, loading, missing });
  }, [dirty, unpushed, loading, missing]);

  const state = useMemo<RepoTabState>(
    () => ({
      repoPath,
      active,
      status: snap.status,
      statusLoading: snap.statusLoading,
      statusError: snap.statusError,
      refreshStatus: engine.refreshStatus,
      patchStatus: engine.patchStatus,
      selectedBranch: snap.selectedBranch,
      setSelectedBranch: engine.setSelectedBranch,
      selectedCommitHash: snap.selectedCommitHash,
      setSelectedCommitHash: engine.setSelectedCommitHash,
      layout: snap.layout,
      updateLayout: engine.updateLayout,
      classification: snap.classification,
      classificationLoading: snap.classificationLoading,
      classificationScan: snap.classificationScan,
      fetchClassification: engine.fetchClassification,
      defaultBranch: snap.defaultBranch,
      protectedBranches: snap.protectedBranches,
      prByBranch: snap.prByBranch,
      addPr: engine.addPr,
      updatePr: engine.updatePr,
      removePr: engine.removePr,
      startLoading: engine.startLoading,
      stopLoading: engine.stopLoading,
      burstPoll: engine.burstPoll,
      ciSummaryByBranch: snap.ci.summaryByBranch,
      detailedCiByRef: snap.ci.detailedByRef,
      fetchDetailedCi: engine.fetchDetailedCi,
      fetchSummaries: engine.fetchSummaries,
      summaryLoading: snap.ci.summaryLoading,
      hasToken: snap.ci.hasToken,
      hasPendingCi: snap.ci.hasPending,
      githubReachable: engine.githubReachable,
    }),
    [engine, repoPath, active, snap],
  );

  const [mainView, setMainView] = useState<MainView>("log");
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [paletteUsed, setPaletteUsed] = useState(false);
  const [sheet, setSheet] = useState<SheetAction | null>(null);
  const toggleSheet = useCallback((chosen: SheetAction) => setSheet((current) => toggledSheet(current, chosen)), []);
  const closeSheet = useCallback(() => setSheet(null), []);
  // Dismissing the release introduction holds for this tab until the wizard is started over.
  const [releaseIntroDismissed, setReleaseIntroDismissed] = useState(false);

  const showView = useCallback(
    (view: MainView) => {
      uiLog("nav", "Main view toggled", { repo: repoPath, view });
      setMainView(view);
    },
    [repoPath],
  );

  // The settings tab to show; a new navigation number moves an open settings view to it.
  const [settingsAt, setSettingsAt] = useState<{ tab?: string; navigation: number }>({ navigation: 0 });
  const openSettings = useCallback(
    (tab?: string) => {
      setSettingsAt((current) => ({ tab, navigation: current.navigation + 1 }));
      showView("settings");
    },
    [showView],
  );
  const toggleSettings = useCallback(() => {
    if (mainView === "settings") showView("log");
    else openSettings();
  }, [mainView, showView, openSettings]);
  const toggleTimeMachine = useCallback(() => showView(mainView === "timemachine" ? "log" : "timemachine"), [mainView, showView]);

  // The undo of the last step: the menu item follows the core's offer, and choosing it (or
  // its palette row) opens the time machine on the restore preview of that step. The core
  // never offers one over uncommitted changes, so while the tab's status shows some (every
  // save of an edited file refreshes it) the offer is not asked for at all.
  const treeClean = snap.status?.isClean === true;
  const quickUndoAnswer = useQuickUndo(repoPath, active && treeClean).data;
  const quickUndo = useMemo(() => quickUndoEntry(treeClean ? quickUndoAnswer : null), [treeClean, quickUndoAnswer]);
  useEffect(() => {
    // After the shell's group enabling, which turns the item on with every repository tab.
    if (active) void setQuickUndoMenuEnabled(quickUndo.enabled);
  }, [active, quickUndo.enabled]);
  const [undoRequest, setUndoRequest] = useState<QuickUndoRequest | null>(null);
  const undoOffer = quickUndo.offer;
  const openQuickUndo = useCallback(() => {
    if (!undoOffer) return;
    uiLog("nav", "Quick undo chosen", { repo: repoPath, step: undoOffer.type });
    setUndoRequest({ offer: undoOffer, id: ++undoRequestCount });
    setMainView("timemachine");
  }, [repoPath, undoOffer]);
  const undoRequestConsumed = useCallback(() => setUndoRequest(null), []);

  // Opening the area on its pull-request list, the area's code, that view's and the open list
  // are asked for at once rather than one after the other (the view takes the early answer).
  const areaOpen = mainView === "github";
  const tokenKnown = snap.ci.hasToken;
  const askPrsEarly = useCallback(
    (tab: NavigableTab) => {
      if (tab !== "prs" || areaOpen || !tokenKnown) return;
      askOpenPrsEarly(repoPath);
      void import("@/views/github/prs/PrView");
    },
    [repoPath, areaOpen, tokenKnown],
  );

  const [githubAt, setGithubAt] = useState<GithubAt>(() => ({
    tab: storedGithubTab(repoPath),
    issueNumber: null,
    prNumber: null,
    releaseId: null,
    create: false,
    navigation: 0,
  }));
  // A named tab (menu, palette, another view) always shows the area there, even when it is open.
  const openGithubAt = useCallback(
    (target: { tab: NavigableTab; issueNumber?: number | null; prNumber?: number | null; releaseId?: number | null; create?: boolean }) => {
      uiLog("nav", "GitHub tab opened", { repo: repoPath, tab: target.tab });
      if (target.prNumber == null && !target.create) askPrsEarly(target.tab);
      setGithubAt((current) => ({
        tab: target.tab,
        issueNumber: target.issueNumber ?? null,
        prNumber: target.prNumber ?? null,
        releaseId: target.releaseId ?? null,
        create: target.create ?? false,
        navigation: current.navigation + 1,
      }));
      setMainView("github");
    },
    [repoPath, askPrsEarly],
  );
  const toggleGithub = useCallback(() => {
    if (mainView === "github") {
      showView("log");
      return;
    }
    const tab = storedGithubTab(repoPath);
    uiLog("nav", "Main view toggled", { repo: repoPath, view: "github", tab });
    askPrsEarly(tab);
    setGithubAt((current) => ({ ...current, tab, issueNumber: null, prNumber: null, releaseId: null, create: false }));
    setMainView("github");
  }, [mainView, showView, repoPath, askPrsEarly]);
  const githubTabChanged = useCallback((tab: NavigableTab) => setGithubAt((current) => ({ ...current, tab })), []);
  const prCreateConsumed = useCallback(() => setGithubAt((current) => ({ ...current, create: false })), []);

  useEffect(() => {
    if (!active) return;
    let live = true;
    const stops: (() => void)[] = [];
    const keep = (p: Promise<() => void>) =>
      p.then(
        (stop) => {
          if (live) stops.push(stop);
          else stop();
        },
        () => {},
      );
    keep(
      listen("navigate-github", ({ payload }) => {
        if (!live) return;
        const p = payload && typeof payload === "object" ? payload : {};
        openGithubAt({
          tab: isAreaTab(p.tab) ? p.tab : "overview",
          issueNumber: numberOr(p.issueNumber),
          prNumber: numberOr(p.prNumber),
          releaseId: numberOr(p.releaseId),
        });
      }),
    );
    keep(
      listen("open-pr-view", ({ payload }) => {
        if (live) openGithubAt({ tab: "prs", create: payload?.create === true });
      }),
    );
    keep(
      listen("open-issue-view", ({ payload }) => {
        if (live) openGithubAt({ tab: "issues", issueNumber: numberOr(payload?.number) });
      }),
    );
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
  }, [active, openGithubAt]);

  useEffect(() => {
    if (!active) return;
    let live = true;
    let unlisten: (() => void) | null = null;
    listen("navigate-settings", ({ payload }) => {
      if (!live) return;
      const tab = payload && typeof payload === "object" && typeof payload.tab === "string" ? payload.tab : undefined;
      openSettings(tab);
    }).then(
      (stop) => {
        if (live) unlisten = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, [active, openSettings]);

  const toggleStack = useCallback(() => showView(mainView === "stack" ? "log" : "stack"), [mainView, showView]);

  useEffect(() => {
    if (!active) return;
    let live = true;
    let unlisten: (() => void) | null = null;
    listen("open-stack-view", () => {
      if (live) showView("stack");
    }).then(
      (stop) => {
        if (live) unlisten = stop;
        else stop();
      },
      () => {},
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, [active, showView]);

  const togglePalette = useCallback(() => {
    setPaletteUsed(true);
    setPaletteOpen((open) => !open);
  }, []);

  const toggleBottomPanel = useCallback(() => {
    engine.updateLayout({ bottomPanelCollapsed: !engine.getSnapshot().layout.bottomPanelCollapsed });
  }, [engine]);

  const toggleCommitBar = useCallback(() => {
    const current = engine.getSnapshot();
    const steps = commitBarToggleSteps({
      view: mainView,
      selectedCommitHash: current.selectedCommitHash,
      bottomPanelCollapsed: current.layout.bottomPanelCollapsed,
      status: current.status,
    });
    if (steps.requestOpen) requestCommitBarOpen();
    // A bar that is not mounted yet opens when its panel arrives.
    if (steps.toggle && !toggleCommitBarDirect()) requestCommitBarOpen();
    if (steps.showLog) showView("log");
    if (steps.clearSelectedCommit) engine.setSelectedCommitHash(null);
    if (steps.expandBottomPanel) engine.updateLayout({ bottomPanelCollapsed: false });
  }, [engine, mainView, showView]);

  const viewOnGithub = useCallback(() => {
    void originWebUrl(repoPath).then((url) => {
      if (url) openUrl(url).catch(noop);
    });
  }, [repoPath]);

  const openBlame = useCallback(
    (filePath: string, line: number, scope?: string) => {
      const commitHash = scope ?? "HEAD";
      setSheet(null);
      engine.setSelectedCommitHash(commitHash);
      showView("log");
      window.setTimeout(() => send("open-file-blame", { filePath, line, commitHash }), 50);
    },
    [engine, showView],
  );

  const handlers = useMemo<MenuHandlers>(() => {
    const set: Record<string, () => void> = {
      "toggle-commit-bar": toggleCommitBar,
      "toggle-bottom-panel": toggleBottomPanel,
      "command-palette": togglePalette,
      "view-log": () => showView("log"),
      settings: toggleSettings,
      "view-on-github": viewOnGithub,
      "quick-push": () => send("trigger-quick-push"),
      "find-in-files": () => toggleSheet("filesearch"),
      "branch-cleanup": () => toggleSheet("prune"),
      "view-radar": () => toggleSheet("radar"),
      "push-dialog": () => toggleSheet("push"),
      release: () => toggleSheet("release"),
      "github-area": toggleGithub,
      "view-time-machine": toggleTimeMachine,
      "view-stack": toggleStack,
      "quick-undo": openQuickUndo,
    };
    for (const [id, tab] of Object.entries(GITHUB_MENU_TABS)) set[id] = () => openGithubAt({ tab });
    for (const id of RELAYED_MENU_IDS) set[id] = () => send(`menu-${id}`);
    return set;
  }, [toggleCommitBar, toggleBottomPanel, togglePalette, showView, viewOnGithub, toggleSheet, toggleSettings, toggleGithub, openGithubAt, toggleTimeMachine, toggleStack, openQuickUndo]);
  useMenuItems(handlers, active);

  const paletteActions = useMemo<PaletteAction[]>(
    () =>
      buildPaletteActions({
        toggleSettings,
        toggleGithub,
        toggleTimeMachine,
        toggleStack,
        togglePushSheet: () => toggleSheet("push"),
        toggleCommitBar,
        toggleBranchCleanup: () => toggleSheet("prune"),
        toggleRelease: () => toggleSheet("release"),
        toggleRadar: () => toggleSheet("radar"),
        toggleFileSearch: () => toggleSheet("filesearch"),
        toggleBottomPanel,
        openGithubTab: (tab) => openGithubAt({ tab }),
        quickUndo: undoOffer ? { label: quickUndo.label, run: openQuickUndo } : null,
      }).filter((action) => SERVED_PALETTE_ACTIONS.has(action.id)),
    [toggleCommitBar, toggleBottomPanel, toggleSheet, toggleSettings, toggleGithub, openGithubAt, toggleTimeMachine, toggleStack, undoOffer, quickUndo.label, openQuickUndo],
  );

  // Leaving the tab closes its palette; it is drawn only in the active tab.
  const [wasActive, setWasActive] = useState(active);
  if (wasActive !== active) {
    setWasActive(active);
    if (!active) {
      setPaletteOpen(false);
      setSheet(null);
    }
  }

  return (
    <RepoTabContext.Provider value={state}>
      <ShortcutsEnabledContext.Provider value={active}>
        {active && (
          <ActiveRepoView
            repoPath={repoPath}
            engine={engine}
            mainView={mainView}
            onShowLog={() => showView("log")}
            onToggleView={(view) =>
              view === "settings" ? toggleSettings() : view === "github" ? toggleGithub() : showView(mainView === view ? "log" : view)
            }
            settingsAt={settingsAt}
            githubAt={githubAt}
            onGithubTabChange={githubTabChanged}
            onPrCreateConsumed={prCreateConsumed}
            onToggleCommitBar={toggleCommitBar}
            onTogglePalette={togglePalette}
            sheet={sheet}
            onToggleSheet={toggleSheet}
            onCloseSheet={closeSheet}
            releaseIntroDismissed={releaseIntroDismissed}
            onReleaseIntroDismissedChange={setReleaseIntroDismissed}
            onOpenBlame={openBlame}
            undoRequest={undoRequest}
            onUndoRequestConsumed={undoRequestConsumed}
          />
        )}
        {active && <MergeDialogHost />}
        {active && paletteUsed && (
          <Suspense fallback={null}>
            <CommandPalette
              open={paletteOpen}
              onOpenChange={setPaletteOpen}
              repoPath={repoPath}
              actions={paletteActions}
              currentBranch={snap.status?.branch ?? null}
              onSelectCommit={(hash) => {
                engine.setSelectedCommitHash(hash);
                showView("log");
              }}
              onOpenBlame={openBlame}
              patchStatus={engine.patchStatus}
            />
          </Suspense>
        )}
      </ShortcutsEnabledContext.Provider>
    </RepoTabContext.Provider>
  );
}

function ActiveRepoView({
  repoPath,
  engine,
  mainView,
  onShowLog,
  onToggleView,
  onToggleCommitBar,
  onTogglePalette,
  sheet,
  onToggleSheet,
  onCloseSheet,
  releaseIntroDismissed,
  onReleaseIntroDismissedChange,
  onOpenBlame,
  settingsAt,
  githubAt,
  onGithubTabChange,
  onPrCreateConsumed,
  undoRequest,
  onUndoRequestConsumed,
}: {
  repoPath: string;
  engine: RepoTabEngine;
  mainView: MainView;
  onShowLog: () => void;
  onToggleView: (view: Exclude<MainView, "log">) => void;
  onToggleCommitBar: () => void;
  onTogglePalette: () => void;
  sheet: SheetAction | null;
  onToggleSheet: (sheet: SheetAction) => void;
  onCloseSheet: () => void;
  releaseIntroDismissed: boolean;
  onReleaseIntroDismissedChange: (dismissed: boolean) => void;
  onOpenBlame: (filePath: string, line: number, scope?: string) => void;
  settingsAt: { tab?: string; navigation: number };
  githubAt: GithubAt;
  onGithubTabChange: (tab: NavigableTab) => void;
  onPrCreateConsumed: () => void;
  undoRequest: QuickUndoRequest | null;
  onUndoRequestConsumed: () => void;
}) {
  const snap = useSyncExternalStore(engine.subscribe, engine.getSnapshot);
  const [panelsReady, logSettled] = usePanelsAfterLog();

  if (snap.statusError !== null && snap.status === null) {
    return (
      <RepoFailure
        absence={snap.statusAbsence}
        message={snap.statusError}
        path={repoPath}
        onRetry={engine.retry}
        onCloseTab={() => send("close-tab-by-path", { path: repoPath })}
      />
    );
  }

  return (
    <PanelsReadyContext.Provider value={panelsReady}>
      <LogSettledContext.Provider value={logSettled}>
        <div className="flex h-full min-h-0 flex-col bg-background text-foreground">
          {panelsReady ? (
            <ErrorBoundary label="Toolbar">
              <Toolbar
                mainView={mainView}
                onToggleView={onToggleView}
                onTogglePalette={onTogglePalette}
                activeSheet={sheet}
                onToggleSheet={onToggleSheet}
              />
            </ErrorBoundary>
          ) : (
            <div className="h-10 shrink-0 border-b border-border" />
          )}
          {snap.statusError !== null && (
            <StatusErrorLine
              message={snap.statusError}
              onDismiss={engine.dismissStatusError}
              onClose={engine.closeStatusError}
            />
          )}
          {snap.tabError !== null && <TabErrorLine message={snap.tabError} onClose={engine.clearTabError} />}
          <div className="flex min-h-0 flex-1">
            <SidebarColumn width={snap.layout.sidebarWidth} onWidth={(sidebarWidth) => engine.updateLayout({ sidebarWidth })}>
              {panelsReady && (
                <ErrorBoundary label="RepoSidebar">
                  <RepoSidebar onError={engine.setTabError} />
                </ErrorBoundary>
              )}
            </SidebarColumn>
            <div className="relative min-h-0 min-w-0 flex-1">
              <ActionSheet
                action={sheet}
                onClose={onCloseSheet}
                onOpenBlame={onOpenBlame}
                releaseIntroDismissed={releaseIntroDismissed}
                onReleaseIntroDismissedChange={onReleaseIntroDismissedChange}
              />
              {/* The log does not wait for the status: its first page is read alongside it. */}
              {mainView === "log" ? (
                <div className="flex h-full min-h-0 flex-col">
                  <BranchHeader
                    onPush={() => send("trigger-quick-push")}
                    onPull={() => send("trigger-quick-pull")}
                    onFetch={engine.fetchNow}
                    onToggleCommitBar={onToggleCommitBar}
                    onToggleGithub={() => onToggleView("github")}
                  />
                  <div className="min-h-0 flex-1">
                    <LogArea />
                  </div>
                </div>
              ) : mainView === "settings" ? (
                <ErrorBoundary label="SettingsView">
                  <Suspense fallback={null}>
                    <SettingsView
                      repoPath={repoPath}
                      initialTab={settingsAt.tab}
                      navigation={settingsAt.navigation}
                      onClose={onShowLog}
                    />
                  </Suspense>
                </ErrorBoundary>
              ) : (
                <ErrorBoundary label={VIEW_NAMES[mainView]}>
                  <Suspense fallback={null}>
                    {mainView === "timemachine" ? (
                      <TimeMachineView
                        repoPath={repoPath}
                        onClose={onShowLog}
                        undoRequest={undoRequest}
                        onUndoRequestConsumed={onUndoRequestConsumed}
                      />
                    ) : mainView === "stack" ? (
                      <StackView repoPath={repoPath} onClose={onShowLog} />
                    ) : (
                      <GithubArea
                        repoPath={repoPath}
                        onClose={onShowLog}
                        initialTab={githubAt.tab}
                        initialIssueNumber={githubAt.issueNumber}
                        initialPrNumber={githubAt.prNumber}
                        initialPrCreate={githubAt.create}
                        initialReleaseId={githubAt.releaseId}
                        externalNavKey={githubAt.navigation}
                        onPrCreateConsumed={onPrCreateConsumed}
                        onTabChange={onGithubTabChange}
                      />
                    )}
                  </Suspense>
                </ErrorBoundary>
              )}
            </div>
          </div>
        </div>
      </LogSettledContext.Provider>
    </PanelsReadyContext.Provider>
  );
}

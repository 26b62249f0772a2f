import { useSyncExternalStore } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { LogSettledContext, PanelsReadyContext, usePanelsAfterLog } from "@/state/firstPaint";
import type { NavigableTab } from "@/views/github/data/context";
import { RepoSidebar } from "@/views/sidebar";
import { SidebarColumn } from "@/views/sidebar/SidebarColumn";
import type { QuickUndoRequest } from "@/views/timemachine/TimeMachineView";
import { BranchHeader, Toolbar } from "@/views/toolbar";
import { ActionSheet, type SheetAction } from "./ActionSheet";
import type { RepoTabEngine } from "./engine";
import { LogArea } from "./LogArea";
import { MainViewPane } from "./MainViewPane";
import { RepoFailure, StatusErrorLine, TabErrorLine } from "./RepoMessages";
import { sendTabEvent } from "./tabEvents";
import type { MainView } from "./tabRules";
import type { GithubAt } from "./useGithubNavigation";
import type { SettingsAt } from "./useMainView";

/** The active tab's page: toolbar, sidebar and the main view, or why the repository cannot be shown. */
export function ActiveRepoView({
  repoPath,
  leftRecent,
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
  leftRecent: boolean;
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
  settingsAt: SettingsAt;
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
        leftRecent={leftRecent}
        onRetry={engine.retry}
        onCloseTab={() => sendTabEvent("close-tab-by-path", { path: repoPath })}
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
                    onPush={() => sendTabEvent("trigger-quick-push")}
                    onPull={() => sendTabEvent("trigger-quick-pull")}
                    onFetch={engine.fetchNow}
                    onToggleCommitBar={onToggleCommitBar}
                    onToggleGithub={() => onToggleView("github")}
                  />
                  <div className="min-h-0 flex-1">
                    <LogArea />
                  </div>
                </div>
              ) : (
                <MainViewPane
                  repoPath={repoPath}
                  view={mainView}
                  onClose={onShowLog}
                  settingsAt={settingsAt}
                  githubAt={githubAt}
                  onGithubTabChange={onGithubTabChange}
                  onPrCreateConsumed={onPrCreateConsumed}
                  undoRequest={undoRequest}
                  onUndoRequestConsumed={onUndoRequestConsumed}
                />
              )}
            </div>
          </div>
        </div>
      </LogSettledContext.Provider>
    </PanelsReadyContext.Provider>
  );
}

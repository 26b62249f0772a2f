import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { healthCheck, installId, sendUsagePing } from "@/data/environment";
import { Button } from "@/components/ui/button";
import { Toaster } from "@/components/ui/toaster";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/components/ui/tooltip";
import { launchPaths, osInfo } from "@/lib/ipc";
import { useSingleFlight } from "@/lib/refresh";
import { useShortcuts, type Shortcut } from "@/lib/shortcuts";
import { isDashboard, type TabStatus } from "@/state/tabs";
import { useTabManager, type TabManagerApi } from "@/state/tabsStore";
import { DashboardView } from "@/views/dashboard/DashboardView";
import { CredentialPanel } from "@/views/setup/CredentialPanel";
import { RepoSetupDialogs } from "@/views/setup/RepoSetupDialogs";
import { WelcomeScreen } from "@/views/welcome/WelcomeScreen";
import { APP_VERSION } from "@/version";
import logoUrl from "@/assets/korvane-logo.svg";
import { AboutDialog } from "./AboutDialog";
import { EnvironmentCheck, useHealthCheck } from "./EnvironmentCheck";
import { FolderPathDialog } from "./FolderPathDialog";
import { pickFolders } from "./pickFolders";
import { QuickSwitcher } from "./QuickSwitcher";
import { RepoActionsMenu } from "./RepoActionsMenu";
import { RepoTab } from "./repo/RepoTab";
import { fetchAllRepos } from "./refreshAll";
import { TabRow } from "./TabRow";
import { UpdateBanner, UpdateIndicator } from "./updates/UpdateNotices";
import { runUsagePing } from "./updates/usagePing";
import { useUpdater } from "./updates/useUpdater";
import { ThemeContext } from "./theme";
import { useMenuBar } from "./useMenuBar";
import { useShellEvents } from "./useShellEvents";
import { useThemeControl } from "./useThemeControl";
import { ManageWorkspacesDialog } from "./workspaces/ManageWorkspacesDialog";
import { SaveChangesDialog, type SaveChangesChoice } from "./workspaces/SaveChangesDialog";
import { newWorkspaceDescription } from "./workspaces/text";
import { WorkspaceNameDialog } from "./workspaces/WorkspaceNameDialog";
import { WorkspacesMenu } from "./workspaces/WorkspacesMenu";

type NameRequest = { kind: "save" } | { kind: "create"; paths: string[] };

// Once per start of the page, however often the shell mounts.
let usagePingStarted = false;

function startUsagePing(): void {
  if (usagePingStarted) return;
  usagePingStarted = true;
  // A failing install id or OS query rejects unhandled, on purpose: the crash log records it.
  void runUsagePing(APP_VERSION, {
    healthCheck,
    osInfo,
    installId,
    send: sendUsagePing,
    browserLanguage: () => navigator.language || undefined,
  });
}

// Ctrl+Shift+D: the dashboard; Ctrl+1 … Ctrl+8: the tab at that position (the dashboard is
// the first); Ctrl+9: the last tab.
function shellShortcuts(
  openDashboard: () => void,
  activateIndex: (index: number) => void,
  activateLast: () => void,
): Shortcut[] {
  const list: Shortcut[] = [{ key: "d", meta: true, shift: true, handler: openDashboard }];
  for (let n = 1; n <= 8; n++) list.push({ key: String(n), meta: true, handler: () => activateIndex(n - 1) });
  list.push({ key: "9", meta: true, handler: activateLast });
  return list;
}

/** The main window: the welcome screen while no tab is open, else the tab row and the active tab. */
export function AppShell() {
  const tabs = useTabManager();
  const tabsRef = useRef<TabManagerApi>(tabs);
  useEffect(() => {
    tabsRef.current = tabs;
  });

  const themeControl = useThemeControl();
  const { theme, toggleTheme } = themeControl;

  const [quickOpen, setQuickOpen] = useState(false);
  const openQuickSwitcher = useCallback(() => setQuickOpen(true), []);
  const [manageOpen, setManageOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const showAbout = useCallback(() => setAboutOpen(true), []);
  const updater = useUpdater();
  const health = useHealthCheck();
  const { refresh: refreshHealth } = health;
  useEffect(() => {
    if (aboutOpen) refreshHealth();
  }, [aboutOpen, refreshHealth]);
  useEffect(startUsagePing, []);
  const welcomeShown = tabs.tabs.length === 0;
  useEffect(() => {
    if (welcomeShown) refreshHealth();
  }, [welcomeShown, refreshHealth]);
  const [nameRequest, setNameRequest] = useState<NameRequest | null>(null);
  const [saveChangesFor, setSaveChangesFor] = useState<string | null>(null);
  const saveChangesResolve = useRef<((choice: SaveChangesChoice) => void) | null>(null);

  const hasTabs = tabs.tabs.length > 0;
  const repoTabOpen = tabs.tabs.some((t) => !isDashboard(t));
  const activeIsRepo = tabs.activeTab !== null && !isDashboard(tabs.activeTab);

  // ---- actions -----------------------------------------------------------------------------

  const openFolders = useCallback(async (title: string) => {
    const paths = await pickFolders(title);
    tabsRef.current.openTabs(paths);
  }, []);

  const askSaveChanges = (name: string) =>
    new Promise<SaveChangesChoice>((resolve) => {
      saveChangesResolve.current = resolve;
      setSaveChangesFor(name);
    });

  // From the repository actions button: a new named workspace from chosen folders.
  const newWorkspaceFlow = async () => {
    const { activeWorkspace, hasUnsavedChanges } = tabsRef.current;
    if (activeWorkspace && hasUnsavedChanges) {
      const choice = await askSaveChanges(activeWorkspace.name);
      if (choice === "cancel") return;
      if (choice === "save") tabsRef.current.saveWorkspace(activeWorkspace.name, false);
    }
    const paths = await pickFolders("New Workspace");
    if (paths.length > 0) setNameRequest({ kind: "create", paths });
  };

  const checkForUpdateRef = useRef(updater.checkForUpdate);
  useEffect(() => {
    checkForUpdateRef.current = updater.checkForUpdate;
  });

  const refreshAll = useSingleFlight(() => fetchAllRepos(tabsRef.current.tabs));

  // ---- start: the folders the program was started with, after the restored session ----------

  useEffect(() => {
    let alive = true;
    launchPaths().then((paths) => {
      if (alive && paths.length > 0) tabsRef.current.openTabs(paths);
    });
    return () => {
      alive = false;
    };
  }, []);

  // ---- menu bar ----------------------------------------------------------------------------

  useMenuBar(tabsRef, activeIsRepo, { openFolders, openQuickSwitcher, toggleTheme });

  // ---- page shortcuts ------------------------------------------------------------------------

  const { openDashboard, activateIndex, activateLast } = tabs;
  const shortcuts = useMemo(() => {
    const list = shellShortcuts(openDashboard, activateIndex, activateLast);
    // The command palette belongs to a repository tab; where none is active (the welcome
    // screen, the dashboard) its key opens the quick switcher rather than nothing.
    if (!activeIsRepo) list.push({ key: "k", meta: true, handler: openQuickSwitcher });
    return list;
  }, [openDashboard, activateIndex, activateLast, activeIsRepo, openQuickSwitcher]);
  useShortcuts(shortcuts);

  // ---- events from the views ---------------------------------------------------------------

  useShellEvents(tabsRef, { refreshAllTabs: refreshAll, openFolders, showAbout, checkForUpdateRef });

  // ---- layout ------------------------------------------------------------------------------

  const workspacesMenu = (
    <WorkspacesMenu
      workspaces={tabs.workspaces}
      activeWorkspace={tabs.activeWorkspace}
      hasUnsavedChanges={tabs.hasUnsavedChanges}
      canSave={repoTabOpen}
      onSave={(name) => tabs.saveWorkspace(name, false)}
      onSaveAs={() => setNameRequest({ kind: "save" })}
      onLoad={tabs.loadWorkspace}
      onManage={() => setManageOpen(true)}
    />
  );

  const openPaths = useMemo(() => new Set(tabs.tabs.map((t) => t.repoPath)), [tabs.tabs]);

  return (
    <ThemeContext.Provider value={themeControl}>
      <TooltipProvider delayDuration={400}>
        {hasTabs ? (
          <div className="flex h-full flex-col bg-background text-foreground">
            <TabRow
              tabs={tabs.tabs}
              activeTabId={tabs.activeTabId}
              statuses={tabs.tabStatuses}
              actions={tabs}
              afterTabs={
                <RepoActionsMenu
                  onAddExisting={() => void openFolders("Add Existing Repository")}
                  onNewWorkspace={() => void newWorkspaceFlow()}
                />
              }
              trailing={
                <div className="flex shrink-0 items-center gap-1">
                  <UpdateIndicator
                    state={updater.state}
                    onDownloadAndInstall={() => void updater.downloadAndInstall()}
                    onDismiss={updater.dismiss}
                  />
                  {workspacesMenu}
                  <Tooltip>
                    <TooltipTrigger asChild>
                      <Button variant="ghost" size="icon-sm" aria-label="About Korvane" onClick={showAbout}>
                        <img src={logoUrl} alt="" className="size-4" draggable={false} />
                      </Button>
                    </TooltipTrigger>
                    <TooltipContent side="bottom">About Korvane</TooltipContent>
                  </Tooltip>
                </div>
              }
            />
            <div className="relative min-h-0 flex-1">
              {tabs.activeTab && isDashboard(tabs.activeTab) && (
                <ErrorBoundary label="Dashboard">
                  <DashboardView
                    tabs={tabs.tabs}
                    workspaceName={tabs.activeWorkspace?.name ?? null}
                    recent={tabs.recent}
                    onActivate={tabs.activateTab}
                    onOpen={tabs.openTab}
                    onForget={tabs.removeFromRecent}
                    onClosePath={tabs.closeTabByPath}
                  />
                </ErrorBoundary>
              )}
              {tabs.tabs
                .filter((t) => !isDashboard(t))
                .map((t) => (
                  <RepoTabSlot
                    key={t.id}
                    tabId={t.id}
                    repoPath={t.repoPath}
                    active={t.id === tabs.activeTabId}
                    leftRecent={tabs.leftRecent.includes(t.repoPath)}
                    report={tabs.reportTabStatus}
                  />
                ))}
            </div>
          </div>
        ) : (
          <WelcomeScreen
            banner={
              <UpdateBanner
                state={updater.state}
                onDownloadAndInstall={() => void updater.downloadAndInstall()}
                onDismiss={updater.dismiss}
              />
            }
            theme={theme}
            onToggleTheme={toggleTheme}
            workspacesMenu={tabs.workspaces.length > 0 ? workspacesMenu : undefined}
            onOpenRepository={() => void openFolders("Open Repository")}
            onNewWorkspace={() => void openFolders("New Workspace")}
            environment={<EnvironmentCheck report={health.report} loading={health.loading} />}
            credentials={<CredentialPanel report={health.report} onSaved={refreshHealth} />}
          />
        )}

        <QuickSwitcher
          open={quickOpen}
          onOpenChange={setQuickOpen}
          recent={tabs.recent.paths}
          openPaths={openPaths}
          onChoose={(path) => tabs.openTab(path)}
          onOpenFolder={() => void openFolders("Open Repository")}
        />
        <ManageWorkspacesDialog
          open={manageOpen}
          onOpenChange={setManageOpen}
          workspaces={tabs.workspaces}
          activeWorkspaceId={tabs.activeWorkspaceId}
          onLoad={tabs.loadWorkspace}
          onRename={tabs.renameWorkspace}
          onDelete={tabs.deleteWorkspace}
          onReorder={tabs.updateWorkspaces}
        />
        <WorkspaceNameDialog
          open={nameRequest !== null}
          title={nameRequest?.kind === "create" ? "New Workspace" : "Save Workspace"}
          description={
            nameRequest?.kind === "create"
              ? newWorkspaceDescription(nameRequest.paths.length)
              : "Save your current tabs as a named workspace."
          }
          confirmLabel={nameRequest?.kind === "create" ? "Create" : "Save"}
          onCancel={() => setNameRequest(null)}
          onConfirm={(name) => {
            if (nameRequest?.kind === "create") tabs.createAndLoadWorkspace(name, nameRequest.paths);
            else tabs.saveWorkspace(name, true);
            setNameRequest(null);
          }}
        />
        <SaveChangesDialog
          name={saveChangesFor}
          onChoose={(choice) => {
            const resolve = saveChangesResolve.current;
            saveChangesResolve.current = null;
            setSaveChangesFor(null);
            resolve?.(choice);
          }}
        />
        <AboutDialog
          open={aboutOpen}
          onOpenChange={setAboutOpen}
          health={health}
          update={updater.state}
          onCheckForUpdate={() => void updater.checkForUpdate()}
          onDownloadAndInstall={() => void updater.downloadAndInstall()}
        />
        <RepoSetupDialogs openTab={(path) => tabsRef.current.openTab(path)} />
        <FolderPathDialog />
        <Toaster theme={theme} />
      </TooltipProvider>
    </ThemeContext.Provider>
  );
}

interface SlotProps {
  tabId: string;
  repoPath: string;
  active: boolean;
  leftRecent: boolean;
  report: (id: string, status: TabStatus) => void;
}

/** One repository tab, kept mounted while it is open and hidden while another tab is shown. */
const RepoTabSlot = memo(function RepoTabSlot({ tabId, repoPath, active, leftRecent, report }: SlotProps) {
  const onReportStatus = useCallback((status: TabStatus) => report(tabId, status), [report, tabId]);
  return (
    <div className={active ? "absolute inset-0 flex flex-col" : "hidden"} data-repo-path={repoPath}>
      <ErrorBoundary label="RepoTab">
        <RepoTab tabId={tabId} repoPath={repoPath} active={active} leftRecent={leftRecent} onReportStatus={onReportStatus} />
      </ErrorBoundary>
    </div>
  );
});

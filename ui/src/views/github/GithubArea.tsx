// The repository tab's GitHub view: a bar of tabs over one tab view, the data they share, and
// the screen shown while no GitHub token is configured.

import { Ban, KeyRound, Loader2, RefreshCw, X } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { uiLog } from "@/lib/errors";
import { writeText } from "@/lib/storage";
import { useRepoTab } from "@/state/repoTab";
import { GithubActions } from "./actions/GithubActions";
import { AREA_TABS, isTabVisible, visibleTabs } from "./areaRules";
import { GithubBilling } from "./billing/GithubBilling";
import { cacheKeys } from "./data/cache";
import { GithubNavContext, useGithubData, type GithubNavRequest, type NavigableTab } from "./data/context";
import { GithubDataProvider } from "./data/GithubDataProvider";
import { GithubOverview } from "./overview/GithubOverview";

const PrView = lazy(() => import("./prs/PrView").then((m) => ({ default: m.PrView })));
const IssuesView = lazy(() => import("./issues/IssuesView").then((m) => ({ default: m.IssuesView })));
const ReleasesView = lazy(() => import("./releases/ReleasesView").then((m) => ({ default: m.ReleasesView })));
const RepoSettingsView = lazy(() => import("./settings/RepoSettingsView").then((m) => ({ default: m.RepoSettingsView })));

/** The repository tab's GitHub view. */
export interface GithubAreaProps {
  repoPath: string;
  onClose: () => void;
  initialTab?: NavigableTab;
  initialIssueNumber?: number | null;
  initialPrNumber?: number | null;
  /** Open the pull-request tab at its create form. */
  initialPrCreate?: boolean;
  initialReleaseId?: number | null;
  /** Incremented by the host to apply the initial values again. */
  externalNavKey?: number;
  onPrCreateConsumed?: () => void;
  onTabChange?: (tab: NavigableTab) => void;
  /** Whether a token is configured; by default the repository tab's own knowledge. */
  hasToken?: boolean;
}

export function GithubArea(props: GithubAreaProps) {
  const tab = useRepoTab();
  const hasToken = props.hasToken ?? tab.hasToken;
  if (!hasToken) return <TokenGate onClose={props.onClose} />;
  return (
    <GithubDataProvider repoPath={props.repoPath}>
      <AreaBody {...props} />
    </GithubDataProvider>
  );
}

export function TokenGate({ onClose }: { onClose: () => void }) {
  return (
    <div className="relative flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
      <button
        type="button"
        aria-label="Close"
        className="absolute right-3 top-3 rounded p-1 text-muted-foreground hover:text-foreground"
        onClick={onClose}
      >
        <X className="h-4 w-4" />
      </button>
      <KeyRound className="h-10 w-10 text-muted-foreground" />
      <h2 className="text-[15px] font-semibold">GitHub Integration</h2>
      <p className="max-w-md text-[12px] text-muted-foreground">
        A GitHub access token is required to view CI status, pull requests, and workflow runs. Configure one in{" "}
        <strong className="text-foreground">Settings</strong> under the <code className="rounded bg-muted px-1 text-foreground">githubAccessToken</code>{" "}
        key.
      </p>
    </div>
  );
}

function Unavailable({ text }: { text: string }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 text-[12px] text-muted-foreground">
      <Ban className="h-6 w-6" />
      {text}
    </div>
  );
}

const LOADING = (
  <div className="flex h-full items-center justify-center text-[12px] text-muted-foreground">Loading...</div>
);

function AreaBody({
  repoPath,
  onClose,
  initialTab = "overview",
  initialIssueNumber = null,
  initialPrNumber = null,
  initialPrCreate = false,
  initialReleaseId = null,
  externalNavKey = 0,
  onPrCreateConsumed,
  onTabChange,
}: GithubAreaProps) {
  const data = useGithubData();
  const { repoSettings, fetchRepoSettings, refreshAll } = data;
  const [active, setActive] = useState<NavigableTab>(initialTab);
  const [resets, setResets] = useState({ issues: 0, prs: 0, releases: 0 });
  const [navKey, setNavKey] = useState(0);
  const [issueNumber, setIssueNumber] = useState<number | null>(initialIssueNumber);
  const [prNumber, setPrNumber] = useState<number | null>(initialPrNumber);
  const [releaseId, setReleaseId] = useState<number | null>(initialReleaseId);
  const [prCreate, setPrCreate] = useState(initialPrCreate);
  const [refreshing, setRefreshing] = useState(false);

  useEffect(() => {
    void fetchRepoSettings(false);
  }, [fetchRepoSettings]);

  // Every change of the active tab is remembered for the next opening and told to the host.
  const tabChange = useRef(onTabChange);
  useEffect(() => {
    tabChange.current = onTabChange;
  });
  const firstTab = useRef(true);
  useEffect(() => {
    if (firstTab.current) {
      firstTab.current = false;
      return;
    }
    writeText(cacheKeys.tab(repoPath), active);
    tabChange.current?.(active);
  }, [active, repoPath]);

  // A tab that settings hide gives way to the first visible one.
  const shown = visibleTabs(repoSettings);
  const current: NavigableTab = isTabVisible(active, repoSettings) ? active : (shown[0]?.id ?? "overview");
  if (current !== active) setActive(current);

  const selectTab = (tab: NavigableTab) => {
    uiLog("github.nav", "Tab changed", { from: active, to: tab });
    if (tab === active) {
      if (tab === "issues" || tab === "prs" || tab === "releases") setResets((r) => ({ ...r, [tab]: r[tab] + 1 }));
      return;
    }
    setActive(tab);
  };

  const settingsRef = useRef(repoSettings);
  useEffect(() => {
    settingsRef.current = repoSettings;
  });
  const navigateTo = useCallback((request: GithubNavRequest) => {
    uiLog("github.nav", "Navigate", request);
    if (!isTabVisible(request.tab, settingsRef.current)) {
      uiLog("github.nav", "Blocked — tab not visible", { tab: request.tab });
      return;
    }
    setActive(request.tab);
    setNavKey((k) => k + 1);
    if (request.tab === "issues" && request.issueNumber !== undefined) setIssueNumber(request.issueNumber);
    if (request.tab === "prs" && request.prNumber !== undefined) setPrNumber(request.prNumber);
    if (request.tab === "releases" && request.releaseId !== undefined) setReleaseId(request.releaseId);
  }, []);

  // The host moves the area (menu, palette, notifications) by a new key.
  const [appliedKey, setAppliedKey] = useState(externalNavKey);
  if (appliedKey !== externalNavKey) {
    setAppliedKey(externalNavKey);
    if (externalNavKey !== 0) {
      setActive(initialTab);
      if (initialIssueNumber !== null) setIssueNumber(initialIssueNumber);
      if (initialPrNumber !== null) setPrNumber(initialPrNumber);
      if (initialReleaseId !== null) setReleaseId(initialReleaseId);
      if (initialPrCreate) setPrCreate(true);
      setNavKey((k) => k + 1);
    }
  }

  const refresh = () => {
    setRefreshing(true);
    setTimeout(() => setRefreshing(false), 2000);
    toast("Refreshing GitHub data...");
    void refreshAll();
  };

  let view: ReactNode;
  switch (current) {
    case "overview":
      view = (
        <ErrorBoundary label="GithubOverview">
          <GithubOverview />
        </ErrorBoundary>
      );
      break;
    case "issues":
      view = (
        <ErrorBoundary label="IssuesView">
          {repoSettings?.hasIssues === false ? (
            <Unavailable text="Issues are disabled for this repository." />
          ) : (
            <Suspense fallback={LOADING}>
              <IssuesView initialIssueNumber={issueNumber} navKey={navKey} resetKey={resets.issues} />
            </Suspense>
          )}
        </ErrorBoundary>
      );
      break;
    case "prs":
      view = (
        <ErrorBoundary label="PrView">
          <Suspense fallback={LOADING}>
            <PrView
              initialPrNumber={prNumber}
              initialCreate={prCreate}
              navKey={navKey}
              resetKey={resets.prs}
              onCreateConsumed={() => {
                setPrCreate(false);
                onPrCreateConsumed?.();
              }}
            />
          </Suspense>
        </ErrorBoundary>
      );
      break;
    case "actions":
      view = (
        <ErrorBoundary label="GithubActions">
          <GithubActions />
        </ErrorBoundary>
      );
      break;
    case "releases":
      view = (
        <ErrorBoundary label="GithubReleases">
          <Suspense fallback={LOADING}>
            <ReleasesView initialReleaseId={releaseId} navKey={navKey} resetKey={resets.releases} />
          </Suspense>
        </ErrorBoundary>
      );
      break;
    case "billing":
      view = (
        <ErrorBoundary label="GithubBilling">
          <GithubBilling />
        </ErrorBoundary>
      );
      break;
    case "settings":
      view = (
        <ErrorBoundary label="GithubSettings">
          {repoSettings?.permissions?.admin !== true ? (
            <Unavailable text="Repository settings require admin permissions." />
          ) : (
            <Suspense fallback={LOADING}>
              <RepoSettingsView />
            </Suspense>
          )}
        </ErrorBoundary>
      );
      break;
  }

  return (
    <GithubNavContext.Provider value={navigateTo}>
      <div className="flex h-full min-h-0 flex-col" data-issue-number={issueNumber ?? undefined}
        data-release-id={releaseId ?? undefined}
      >
        <div className="flex h-10 shrink-0 items-center gap-1 border-b border-border px-2" role="tablist" aria-label="GitHub">
          {AREA_TABS.filter((t) => shown.some((s) => s.id === t.id)).map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={t.id === current}
              className={`rounded px-2.5 py-1 text-[12px] font-medium ${t.id === current ? t.active : `text-muted-foreground ${t.hover}`}`}
              onClick={() => selectTab(t.id)}
            >
              {t.label}
            </button>
          ))}
          <div className="ml-auto flex items-center gap-1">
            <button
              type="button"
              aria-label="Refresh all GitHub data"
              title="Refresh all GitHub data"
              disabled={refreshing}
              className="rounded p-1.5 text-muted-foreground hover:text-foreground disabled:opacity-60"
              onClick={refresh}
            >
              {refreshing ? <Loader2 className="h-3.5 w-3.5 animate-spin" /> : <RefreshCw className="h-3.5 w-3.5" />}
            </button>
            <button type="button" aria-label="Close" className="rounded p-1.5 text-muted-foreground hover:text-foreground" onClick={onClose}>
              <X className="h-3.5 w-3.5" />
            </button>
          </div>
        </div>
        {repoSettings?.archived && (
          <div className="shrink-0 border-b border-amber-500/30 bg-amber-500/10 px-3 py-1.5 text-[12px] text-amber-600 dark:text-amber-400">
            This repository is archived and read-only. All mutation actions are disabled.
          </div>
        )}
        <div className="min-h-0 flex-1">{view}</div>
      </div>
    </GithubNavContext.Provider>
  );
}

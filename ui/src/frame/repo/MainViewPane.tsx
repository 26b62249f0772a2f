import { lazy, Suspense } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import type { NavigableTab } from "@/views/github/data/context";
import type { QuickUndoRequest } from "@/views/timemachine/TimeMachineView";
import type { GithubAt } from "./useGithubNavigation";
import type { SettingsAt } from "./useMainView";
import type { MainView } from "./tabRules";

const SettingsView = lazy(() => import("@/views/settings/SettingsView").then((m) => ({ default: m.SettingsView })));
const TimeMachineView = lazy(() => import("@/views/timemachine/TimeMachineView").then((m) => ({ default: m.TimeMachineView })));
const StackView = lazy(() => import("@/views/stack/StackView").then((m) => ({ default: m.StackView })));
const GithubArea = lazy(() => import("@/views/github/GithubArea").then((m) => ({ default: m.GithubArea })));

const VIEW_NAMES: Record<Exclude<MainView, "log" | "settings">, string> = {
  timemachine: "Time Machine",
  stack: "Stacks",
  github: "GitHub",
};

/** One of the views that take the log's place, each loaded the first time it is shown. */
export function MainViewPane({
  repoPath,
  view,
  onClose,
  settingsAt,
  githubAt,
  onGithubTabChange,
  onPrCreateConsumed,
  undoRequest,
  onUndoRequestConsumed,
}: {
  repoPath: string;
  view: Exclude<MainView, "log">;
  onClose: () => void;
  settingsAt: SettingsAt;
  githubAt: GithubAt;
  onGithubTabChange: (tab: NavigableTab) => void;
  onPrCreateConsumed: () => void;
  undoRequest: QuickUndoRequest | null;
  onUndoRequestConsumed: () => void;
}) {
  if (view === "settings") {
    return (
      <ErrorBoundary label="SettingsView">
        <Suspense fallback={null}>
          <SettingsView repoPath={repoPath} initialTab={settingsAt.tab} navigation={settingsAt.navigation} onClose={onClose} />
        </Suspense>
      </ErrorBoundary>
    );
  }
  return (
    <ErrorBoundary label={VIEW_NAMES[view]}>
      <Suspense fallback={null}>
        {view === "timemachine" ? (
          <TimeMachineView
            repoPath={repoPath}
            onClose={onClose}
            undoRequest={undoRequest}
            onUndoRequestConsumed={onUndoRequestConsumed}
          />
        ) : view === "stack" ? (
          <StackView repoPath={repoPath} onClose={onClose} />
        ) : (
          <GithubArea
            repoPath={repoPath}
            onClose={onClose}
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
  );
}

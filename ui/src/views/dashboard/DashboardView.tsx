import { useMemo, useState } from "react";
import { TooltipProvider } from "@/components/ui/tooltip";
import { shortcutHint } from "@/lib/shortcuts";
import { isDashboard, type RecentRepos, type Tab } from "@/state/tabs";
import { DashboardHeader, type DashboardScreen } from "./DashboardHeader";
import { InsightsPanel } from "./InsightsPanel";
import { RepoCard } from "./RepoCard";
import { RepositoryList } from "./RepositoryList";
import { useCiStates } from "./useCiStates";
import { useRepoSummaries } from "./useRepoSummaries";

interface Props {
  tabs: readonly Tab[];
  workspaceName: string | null;
  recent: RecentRepos;
  onActivate: (id: string) => void;
  /** Opens the repository in a tab, or switches to its tab. */
  onOpen: (path: string) => void;
  /** Drops the path from the recent list. */
  onForget: (path: string) => void;
  /** Closes the path's tab, when one is open. */
  onClosePath: (path: string) => void;
}

export function DashboardView({ tabs, workspaceName, recent, onActivate, onOpen, onForget, onClosePath }: Props) {
  const repoTabs = useMemo(() => tabs.filter((t) => !isDashboard(t)), [tabs]);
  const paths = useMemo(() => repoTabs.map((t) => t.repoPath), [repoTabs]);
  const [view, setView] = useState<DashboardScreen>("overview");
  const { summaries, loading, refresh } = useRepoSummaries(paths);
  const ci = useCiStates(summaries);
  const [expanded, setExpanded] = useState(false);

  return (
    <TooltipProvider delayDuration={300}>
      <div className="flex h-full min-h-0 flex-col">
        <DashboardHeader workspaceName={workspaceName} view={view} setView={setView} loading={loading} refresh={refresh} />

        {view === "overview" ? (
          <div className="flex min-h-0 flex-1">
            {!expanded && (
              <div className="min-w-0 flex-1 overflow-y-auto p-4">
                {repoTabs.length === 0 ? (
                  <p className="text-sm text-muted-foreground">
                    No repos open. Press {shortcutHint("⌘T")} or {shortcutHint("⌘O")} to open one.
                  </p>
                ) : (
                  <div className="grid grid-cols-1 gap-3 2xl:grid-cols-2">
                    {repoTabs.map((tab) => (
                      <RepoCard
                        key={tab.id}
                        tab={tab}
                        summary={summaries.get(tab.repoPath)}
                        ci={ci.get(tab.repoPath)}
                        onActivate={() => onActivate(tab.id)}
                      />
                    ))}
                  </div>
                )}
              </div>
            )}
            <InsightsPanel
              repoPaths={paths}
              expanded={expanded}
              onToggleExpanded={() => setExpanded((e) => !e)}
            />
          </div>
        ) : (
          <RepositoryList
            paths={paths}
            recent={recent}
            summaries={summaries}
            onOpen={onOpen}
            onForget={onForget}
            onClosePath={onClosePath}
          />
        )}
      </div>
    </TooltipProvider>
  );
}

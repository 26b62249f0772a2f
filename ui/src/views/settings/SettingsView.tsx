import { Bot, Code2, GitBranch, Rocket, Settings2, X, type LucideIcon } from "lucide-react";
import { useCallback, useState } from "react";
import { useConfigDetailed } from "@/data/settingsView";
import { Button } from "@/components/ui/button";
import type { ConfigDetail } from "@/lib/types";
import { errorMessage } from "@/lib/errors";
import { cn } from "@/lib/utils";
import { AiSettings } from "./ai/AiSettings";
import { DeveloperTab } from "./DeveloperTab";
import { GeneralTab } from "./general/GeneralTab";
import { GitSettings } from "./git/GitSettings";
import { ReleaseTab } from "./ReleaseTab";
import { SETTINGS_TABS, settingsTabOf, type SettingsTabId } from "./rules";

const EMPTY: ConfigDetail[] = [];

const TAB_ICONS: Record<SettingsTabId, LucideIcon> = {
  general: Settings2,
  git: GitBranch,
  ai: Bot,
  release: Rocket,
  developer: Code2,
};

export interface SettingsViewProps {
  repoPath: string | null;
  /** The tab to show; a new `navigation` number shows it again while the view is open. */
  initialTab?: string;
  navigation?: number;
  onClose: () => void;
}

/**
 * Every setting of the application: Korvane's layered configuration (built-in defaults, the
 * user's global files, the repository's own files) and the few switches the page keeps itself.
 * Nothing is cached between openings: every opening reads the files afresh.
 */
export function SettingsView({ repoPath, initialTab, navigation = 0, onClose }: SettingsViewProps) {
  const [tab, setTab] = useState<SettingsTabId>(() => settingsTabOf(initialTab));
  const [shownNavigation, setShownNavigation] = useState(navigation);
  if (shownNavigation !== navigation) {
    setShownNavigation(navigation);
    setTab(settingsTabOf(initialTab));
  }

  const config = useConfigDetailed(repoPath);
  const entries = repoPath ? (config.data ?? EMPTY) : EMPTY;
  const loading = config.loading;
  // A failed load keeps the last good list on screen and says why above it.
  const loadError = config.error === undefined || config.error === null ? null : errorMessage(config.error);
  const { reload: reloadQuery } = config;
  const reload = useCallback(() => void reloadQuery(), [reloadQuery]);

  return (
    <div className="flex h-full min-h-0 flex-col bg-background" aria-label="Settings" role="region">
      <div className="flex items-center gap-1 border-b px-3 py-1.5" role="tablist" aria-label="Settings sections">
        {SETTINGS_TABS.map(({ id, label, colour }) => {
          const Icon = TAB_ICONS[id];
          return (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              onClick={() => setTab(id)}
              className={cn(
                "inline-flex items-center gap-1.5 rounded-md px-2.5 py-1 text-sm",
                tab === id ? "bg-accent font-medium text-accent-foreground" : "text-muted-foreground hover:bg-accent/60",
              )}
            >
              <Icon className={cn("size-4", colour)} />
              {label}
            </button>
          );
        })}
        <Button type="button" variant="ghost" size="icon-sm" className="ml-auto" aria-label="Close settings" title="Close settings" onClick={onClose}>
          <X />
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto" role="tabpanel" aria-label={SETTINGS_TABS.find((t) => t.id === tab)?.label}>
        <div className="mx-auto flex max-w-3xl flex-col gap-4 p-5">
          {loadError !== null && (tab === "general" || tab === "release") && (
            <p className="text-sm text-destructive" role="alert">
              {loadError}
            </p>
          )}
          {tab === "general" && <GeneralTab repoPath={repoPath} entries={entries} loading={loading} reload={reload} />}
          {tab === "git" && <GitSettings repoPath={repoPath} />}
          {tab === "ai" && <AiSettings repoPath={repoPath} />}
          {tab === "release" && <ReleaseTab repoPath={repoPath} entries={entries} reload={reload} />}
          {tab === "developer" && <DeveloperTab />}
        </div>
      </div>
    </div>
  );
}

import { FolderGit2, LayoutDashboard } from "lucide-react";
import { isDashboard, tabLabel, type Tab } from "@/state/tabs";

interface Props {
  tabs: readonly Tab[];
  onActivate: (id: string) => void;
}

/** The dashboard tab until its insights land: the open repositories, one click from their tab. */
export function DashboardPlaceholder({ tabs, onActivate }: Props) {
  const repos = tabs.filter((t) => !isDashboard(t));
  return (
    <div className="flex h-full flex-col items-center justify-center gap-6 overflow-y-auto p-8">
      <div className="flex items-center gap-2 text-muted-foreground">
        <LayoutDashboard className="size-5" />
        <h1 className="text-xl font-semibold text-foreground">Dashboard</h1>
      </div>
      <ul className="grid w-full max-w-md gap-1.5" aria-label="Open repositories">
        {repos.map((tab) => (
          <li key={tab.id}>
            <button
              type="button"
              onClick={() => onActivate(tab.id)}
              className="flex w-full items-center gap-3 rounded-md border border-border bg-card px-3 py-2 text-left hover:bg-accent"
            >
              <FolderGit2 className="size-4 shrink-0 text-muted-foreground" />
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm font-medium">{tabLabel(tab)}</span>
                <span className="block truncate font-mono text-[11px] text-muted-foreground">{tab.repoPath}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

import { LayoutDashboard, RefreshCw } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/utils";

export type DashboardScreen = "overview" | "repositories";

/** The dashboard's title, its two screens as tabs, and the overview's refresh. */
export function DashboardHeader({
  workspaceName,
  view,
  setView,
  loading,
  refresh,
}: {
  workspaceName: string | null;
  view: DashboardScreen;
  setView: (view: DashboardScreen) => void;
  loading: boolean;
  refresh: () => Promise<void>;
}) {
  return (
    <header className="flex items-center gap-2 border-b border-border px-4 py-2">
      <LayoutDashboard className="size-4 text-muted-foreground" />
      <h1 className="text-sm font-semibold">Dashboard</h1>
      {workspaceName && (
        <span className="rounded-full bg-accent px-2 py-0.5 text-[11px] text-accent-foreground">{workspaceName}</span>
      )}
      <div className="ml-4 flex gap-1" role="tablist">
        {(["overview", "repositories"] as const).map((v) => (
          <button
            key={v}
            type="button"
            role="tab"
            aria-selected={view === v}
            onClick={() => setView(v)}
            className={cn(
              "rounded-md px-2.5 py-1 text-xs",
              view === v ? "bg-accent font-medium text-foreground" : "text-muted-foreground hover:text-foreground",
            )}
          >
            {v === "overview" ? "Overview" : "Repositories"}
          </button>
        ))}
      </div>
      {view === "overview" && (
        <Button variant="ghost" size="sm" className="ml-auto" onClick={() => void refresh()} disabled={loading}>
          {loading ? <Spinner className="size-3.5" /> : <RefreshCw className="size-3.5" />}
          Refresh
        </Button>
      )}
    </header>
  );
}

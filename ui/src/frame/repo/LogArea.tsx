import { ChevronUp } from "lucide-react";
import { Group, Panel, Separator, type Layout, type LayoutChangedMeta } from "react-resizable-panels";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { shortcutHint } from "@/lib/shortcuts";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { CommitView } from "@/views/changes";
import { CommitLog } from "@/views/log";
import { usePanelsReady } from "@/state/firstPaint";
import { clampLogPanelPct } from "./tabRules";

const LOG_PANEL = "log";

/**
 * The "log" main view: the commit log above, the commit view below, split at the layout's
 * `logPanelPct`. Double-clicking the split, or the bar left when it is collapsed, collapses
 * and expands the bottom panel.
 */
export function LogArea() {
  const { layout, updateLayout } = useRepoTab();
  const panelsReady = usePanelsReady();
  const collapsed = layout.bottomPanelCollapsed;
  const toggleBottom = () => updateLayout({ bottomPanelCollapsed: !collapsed });

  const log = (
    <ErrorBoundary label="CommitLog">
      <CommitLog />
    </ErrorBoundary>
  );

  if (collapsed) {
    return (
      <div className="flex h-full min-h-0 flex-col">
        <div className="min-h-0 flex-1">{log}</div>
        <button
          type="button"
          onClick={toggleBottom}
          className="flex h-6 shrink-0 cursor-default items-center justify-center gap-1.5 border-t border-border bg-muted/40 text-[11px] text-muted-foreground hover:bg-accent hover:text-accent-foreground"
        >
          <ChevronUp className="size-3" />
          Expand staging panel ({shortcutHint("⌘⇧L")})
        </button>
      </div>
    );
  }

  const onLayoutChanged = (next: Layout, meta: LayoutChangedMeta) => {
    if (!meta.isUserInteraction) return;
    const pct = next[LOG_PANEL];
    if (typeof pct !== "number") return;
    const clamped = Math.round(clampLogPanelPct(pct) * 10) / 10;
    if (clamped !== layout.logPanelPct) updateLayout({ logPanelPct: clamped });
  };

  return (
    <Group orientation="vertical" className="h-full min-h-0" onLayoutChanged={onLayoutChanged}>
      <Panel id={LOG_PANEL} defaultSize={`${clampLogPanelPct(layout.logPanelPct)}%`} minSize="15%" maxSize="70%">
        {log}
      </Panel>
      <Separator
        disableDoubleClick
        onDoubleClick={toggleBottom}
        title="Drag to resize, double-click to collapse"
        className={cn(
          "relative h-[5px] shrink-0 outline-none",
          "before:absolute before:inset-x-0 before:top-[2px] before:h-px before:bg-border",
          "data-[separator=active]:before:bg-brand data-[separator=hover]:before:bg-brand/60",
        )}
      />
      <Panel id="commit-view" minSize="10%">
        {panelsReady && (
          <ErrorBoundary label="CommitView">
            <CommitView />
          </ErrorBoundary>
        )}
      </Panel>
    </Group>
  );
}

// Small pieces the configuration rows share: the source badge, the scope buttons and the icon
// buttons beside a value.

import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";
import type { Scope, Source } from "../rules";

const BADGE_COLOURS: Record<Source, string> = {
  default: "bg-muted text-muted-foreground",
  global: "bg-blue-500/15 text-blue-600 dark:text-blue-400",
  repo: "bg-green-500/15 text-green-700 dark:text-green-400",
  environment: "bg-amber-500/15 text-amber-700 dark:text-amber-400",
};

/** The layer a value comes from, as a small badge with the layer's own name. */
export function SourceBadge({ source }: { source: Source }) {
  return (
    <span
      data-source={source}
      className={cn("inline-flex h-4 items-center rounded-full px-1.5 text-[10px] font-medium", BADGE_COLOURS[source])}
    >
      {source}
    </span>
  );
}

/** The "repo" and "global" buttons that choose the file a change is written to. */
export function ScopeButtons({ scope, onScope, disabled }: { scope: Scope; onScope: (s: Scope) => void; disabled?: boolean }) {
  const button = (s: Scope, chosen: string) => (
    <button
      type="button"
      aria-pressed={scope === s}
      disabled={disabled}
      onClick={() => onScope(s)}
      className={cn(
        "rounded-sm border px-2 py-0.5 text-xs disabled:opacity-50",
        scope === s ? chosen : "border-input text-muted-foreground hover:bg-accent",
      )}
    >
      {s}
    </button>
  );
  return (
    <span className="inline-flex items-center gap-1">
      {button("repo", "border-green-600 bg-green-600 text-white")}
      {button("global", "border-blue-600 bg-blue-600 text-white")}
    </span>
  );
}

export function IconAction({ label, onClick, disabled, children }: { label: string; onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return (
    <Button type="button" variant="ghost" size="icon-sm" className="size-6" aria-label={label} title={label} disabled={disabled} onClick={onClick}>
      {children}
    </Button>
  );
}

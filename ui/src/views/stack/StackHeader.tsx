// The stack view's header row, and its error line.

import { ArrowLeft, Layers, RefreshCw } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { cn } from "@/lib/utils";

export function StackHeader({
  title,
  icon,
  onBack,
  onRefresh,
  refreshing,
  close,
}: {
  title: string;
  icon?: boolean;
  onBack?: () => void;
  onRefresh?: () => void;
  refreshing?: boolean;
  close: ReactNode;
}) {
  return (
    <div className="flex h-10 shrink-0 items-center gap-2 border-b border-border px-3">
      {onBack && (
        <Button variant="ghost" size="icon-sm" aria-label="Back" onClick={onBack}>
          <ArrowLeft className="size-4" />
        </Button>
      )}
      {icon && <Layers className="size-4 text-brand" />}
      <h2 className="min-w-0 flex-1 truncate text-sm font-semibold">{title}</h2>
      {onRefresh && (
        <Button variant="ghost" size="icon-sm" aria-label="Refresh" onClick={onRefresh}>
          <RefreshCw className={cn("size-4", refreshing && "animate-spin")} />
        </Button>
      )}
      {close}
    </div>
  );
}

/** The view's one error text, until dismissed or replaced. */
export function StackError({ error, onDismiss }: { error: string | null; onDismiss: () => void }) {
  if (error === null) return null;
  return (
    <div role="alert" className="flex items-start gap-2 rounded-md border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-700 dark:text-red-400">
      <span className="min-w-0 flex-1 whitespace-pre-wrap">{error}</span>
      <button type="button" className="shrink-0 underline" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

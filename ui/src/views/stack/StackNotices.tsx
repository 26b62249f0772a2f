// The open stack's health, and what the last sync or a merged pull request asks of the user.

import { AlertTriangle, CheckCircle2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { shortcutHint } from "@/lib/shortcuts";
import type { StackStatus, WaterfallCheck } from "@/lib/types";
import { cn } from "@/lib/utils";
import { healthDisplay } from "./rules";
import type { StoppedSync } from "./useStackView";

export function StackNotices({
  status,
  justSynced,
  stopped,
  waterfall,
  cascading,
  onDismissSynced,
  onManualRebase,
  onDismissStopped,
  onCascade,
}: {
  status: StackStatus;
  justSynced: boolean;
  stopped: StoppedSync | null;
  waterfall: WaterfallCheck | null;
  cascading: boolean;
  onDismissSynced: () => void;
  onManualRebase: () => void;
  onDismissStopped: () => void;
  onCascade: () => void;
}) {
  const health = healthDisplay(status.health);
  return (
    <>
      <div className={cn("rounded-md border p-2", health.tone)} data-testid="stack-health">
        <div className="flex items-center gap-2 font-semibold">
          {health.kind === "ok" ? <CheckCircle2 className="size-4" /> : <AlertTriangle className="size-4" />}
          {health.label}
        </div>
        {status.actionNeeded && <div className="text-xs">{status.actionNeeded}</div>}
      </div>
      {justSynced && status.health === "synced" && (
        <div className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs">
          <div className="font-semibold">Force-push required</div>
          Sync rewrote commit history, so your branches have diverged from their remotes. Use{" "}
          <b>{shortcutHint("⌘⇧P")} → Push</b> or
          push each branch individually.<b> Do not pull</b> — that would re-introduce the old commits.{" "}
          <button type="button" className="underline" onClick={onDismissSynced}>
            Dismiss
          </button>
        </div>
      )}
      {stopped && (
        <div role="status" className="rounded-md border border-red-500/40 bg-red-500/10 p-2 text-xs">
          <div className="font-semibold">Sync stopped at {stopped.branch}</div>
          <div>{stopped.text}</div>
          <div className="mt-1 flex gap-2">
            <Button size="sm" variant="outline" onClick={onManualRebase}>
              Rebase {stopped.branch} onto {stopped.parent}...
            </Button>
            <Button size="sm" variant="ghost" onClick={onDismissStopped}>
              Dismiss
            </Button>
          </div>
        </div>
      )}
      {waterfall && "action" in waterfall && waterfall.action === "waterfall_available" && (
        <div className="rounded-md border border-purple-500/40 bg-purple-500/10 p-2 text-xs">
          <div className="font-semibold">PR merged — cascade available</div>
          PR #{waterfall.mergedPrNumber} for <code>{waterfall.mergedBranch}</code> has been merged. Remove it from the stack
          and rebase remaining branches.
          <div className="mt-1">
            <Button size="sm" variant="brand" disabled={cascading} onClick={onCascade}>
              {cascading && <Spinner />}Cascade merge
            </Button>
          </div>
        </div>
      )}
      {waterfall && "inconsistent" in waterfall && waterfall.inconsistent && (
        <div className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs">
          <div className="font-semibold">Mid-stack merge detected</div>
          {waterfall.message}
        </div>
      )}
    </>
  );
}

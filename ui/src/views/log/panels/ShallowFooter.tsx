import { useState } from "react";
import { toast } from "sonner";
import { Input } from "@/components/ui/input";
import { deepenRepository, unshallowRepository } from "@/data/toolbar";
import { reportError } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import { useRepoTab } from "@/state/repoTab";
import { rememberAskedDepth, useAskedDepth } from "@/state/shallowAsked";
import { deepenedText, parseDepth, shallowSummary } from "@/views/toolbar/model";

/** Below the last loaded commit of a shallow clone: fetch more of the history, or all of it. */
export function ShallowFooter({ loadedCount }: { loadedCount: number }) {
  const { repoPath, status, patchStatus } = useRepoTab();
  const asked = useAskedDepth(repoPath);
  const summary = shallowSummary({
    asked,
    commitCount: status?.shallowCommitCount ?? loadedCount,
    firstParentDepth: status?.shallowDepth,
  });
  const [depth, setDepth] = useState<string | null>(null);
  const [deepening, setDeepening] = useState(false);
  const [converting, setConverting] = useState(false);
  const busy = deepening || converting;
  // What was asked last, not the first-parent length: asking that again would fetch far more.
  const depthText = depth ?? String(asked ?? 50);

  const deepen = async () => {
    if (!repoPath || busy) return;
    setDeepening(true);
    try {
      const wanted = parseDepth(depthText);
      const result = await deepenRepository(repoPath, wanted);
      rememberAskedDepth(repoPath, result.isShallow ? wanted : null);
      patchStatus({
        isShallow: result.isShallow,
        shallowCommitCount: result.shallowCommitCount,
        shallowDepth: result.shallowDepth,
      });
      void announceRefresh(repoPath, "mutation", ["log", "status"]);
      toast("History deepened", { description: deepenedText(wanted, result.shallowCommitCount) });
    } catch (error) {
      reportError("Failed to deepen", error);
    } finally {
      setDeepening(false);
    }
  };

  const convert = async () => {
    if (!repoPath || busy) return;
    setConverting(true);
    try {
      await unshallowRepository(repoPath);
      rememberAskedDepth(repoPath, null);
      patchStatus({ isShallow: false, shallowCommitCount: null });
      void announceRefresh(repoPath, "mutation", ["log", "status", "sidebar-core"]);
      toast("Converted to full clone");
    } catch (error) {
      reportError("Failed to unshallow", error);
    } finally {
      setConverting(false);
    }
  };

  const link = "rounded-sm px-1.5 py-0.5 text-xs font-medium text-brand hover:bg-accent disabled:opacity-50";
  return (
    <div className="flex min-h-8 flex-wrap items-center justify-center gap-2 px-3 py-1 text-xs text-muted-foreground" data-footer="shallow">
      <span>
        Shallow clone — {summary} available
      </span>
      <label className="flex items-center gap-1">
        Depth:
        <Input
          type="number"
          min={1}
          aria-label="Depth"
          className="h-6 w-16 px-1.5 text-xs"
          value={depthText}
          disabled={busy}
          onChange={(e) => setDepth(e.target.value)}
        />
      </label>
      <button type="button" className={link} disabled={busy} onClick={() => void deepen()}>
        {deepening ? "Fetching..." : "Fetch"}
      </button>
      <span>or</span>
      <button type="button" className={link} disabled={busy} onClick={() => void convert()}>
        {converting ? "Converting..." : "Convert to full clone"}
      </button>
    </div>
  );
}

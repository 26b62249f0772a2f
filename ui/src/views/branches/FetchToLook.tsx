// The offer under a refusal to delete (or rename away) a branch on a remote that holds commits the local
// side lacks: fetch them and look, before deciding anything.

import { useState } from "react";
import { Button } from "@/components/ui/button";
import { fetchToLook } from "@/data/branches";
import { remoteCommitsDetails } from "@/lib/errors";

/** The remote and branch a failure kept for its commits; null for any other failure. */
export function keptForCommits(failure: unknown): { remote: string; remoteBranch: string; remoteTip: string; fetched: boolean } | null {
  const d = remoteCommitsDetails(failure);
  if (!d || typeof d.remote !== "string" || typeof d.remoteBranch !== "string" || typeof d.remoteTip !== "string") return null;
  return { remote: d.remote, remoteBranch: d.remoteBranch, remoteTip: d.remoteTip, fetched: d.fetched === true };
}

export function FetchToLook({ repoPath, failure, onFetched }: { repoPath: string; failure: unknown; onFetched?: () => void }) {
  const kept = keptForCommits(failure);
  const [state, setState] = useState<"idle" | "fetching" | "fetched">("idle");
  // Commits already fetched are in the history under the remote branch: a fetch adds nothing.
  if (!kept || kept.fetched) return null;
  const fetch = async () => {
    setState("fetching");
    try {
      await fetchToLook(repoPath);
      setState("fetched");
      onFetched?.();
    } catch {
      // Reported by the fetch itself.
      setState("idle");
    }
  };
  return (
    <div className="flex flex-wrap items-center gap-2 text-xs">
      <Button size="sm" variant="outline" disabled={state === "fetching"} onClick={() => void fetch()}>
        {state === "fetching" ? "Fetching..." : `Fetch ${kept.remote}`}
      </Button>
      {state === "fetched" && (
        <span className="text-muted-foreground">
          Fetched: the commits of <span className="font-mono">{`${kept.remote}/${kept.remoteBranch}`}</span> now show in the history.
        </span>
      )}
    </div>
  );
}

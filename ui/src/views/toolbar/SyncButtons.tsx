import { Archive, ArrowDownToLine, ArrowUpFromLine, GitCommitHorizontal, RefreshCw } from "lucide-react";
import { Spinner } from "@/components/ui/spinner";
import { emit } from "@/lib/ipc";
import { shortcutHint } from "@/lib/shortcuts";
import type { RepoStatus } from "@/lib/types";
import { IconButton, Divider } from "./IconButton";
import { LastFetch } from "./LastFetch";
import { fetchAgo, fetchApplies, NO_REMOTE, needsUpstream, type Freshness } from "./model";
import type { useToolbarSync } from "./useToolbarSync";

const noop = () => {};

type Sync = Pick<
  ReturnType<typeof useToolbarSync>,
  "pulling" | "pushing" | "fetching" | "stashing" | "quickPull" | "quickPush" | "fetchNow" | "stashNow"
>;

/** Pull, push, fetch (with when it last ran), stash and the commit bar's switch. */
export function SyncButtons({
  status,
  sync,
  freshness,
  now,
}: {
  status: RepoStatus | null;
  sync: Sync;
  freshness: Freshness;
  now: number;
}) {
  // Without an upstream a push creates one (as the branch header's card does); a pull has
  // nothing to come from until then.
  const noUpstream = status ? needsUpstream(status) : false;
  const noRemote = status ? !fetchApplies(status) : false;
  return (
    <div className="flex shrink-0 items-center gap-0.5">
      <IconButton
        label="Pull"
        hint={shortcutHint("⌘L")}
        onClick={() => void sync.quickPull()}
        disabled={sync.pulling || (status?.behindCount ?? 0) === 0}
        reason={noUpstream ? "This branch has no remote tracking branch." : undefined}
      >
        {sync.pulling ? <Spinner className="size-4" label="Pulling" /> : <ArrowDownToLine />}
      </IconButton>
      <IconButton
        label="Push"
        hint={shortcutHint("⌘P")}
        onClick={() => void sync.quickPush()}
        disabled={sync.pushing || noRemote || ((status?.aheadCount ?? 0) === 0 && !noUpstream)}
        reason={noRemote ? NO_REMOTE : undefined}
      >
        {sync.pushing ? <Spinner className="size-4" label="Pushing" /> : <ArrowUpFromLine />}
      </IconButton>
      <IconButton
        label="Fetch"
        hint={shortcutHint("⌘⇧F")}
        onClick={() => void sync.fetchNow()}
        disabled={sync.fetching || noRemote}
        reason={noRemote ? NO_REMOTE : undefined}
      >
        {sync.fetching ? <Spinner className="size-4" label="Fetching" /> : <RefreshCw />}
      </IconButton>
      {status && fetchApplies(status) && (
        <LastFetch
          freshness={freshness}
          text={status.lastFetchAt !== null ? fetchAgo(status.lastFetchAt, now) : ""}
          fetching={sync.fetching}
          onFetch={() => void sync.fetchNow()}
        />
      )}
      <Divider />
      <IconButton
        label="Stash changes"
        hint={shortcutHint("⌘⇧H")}
        onClick={sync.stashNow}
        disabled={sync.stashing || (status?.isClean ?? true)}
      >
        {sync.stashing ? <Spinner className="size-4" label="Stashing" /> : <Archive />}
      </IconButton>
      <IconButton
        label="Commit"
        name="Toggle commit bar"
        hint={shortcutHint("⌘⇧C")}
        onClick={() => void emit("toggle-commit-bar").catch(noop)}
      >
        <GitCommitHorizontal />
      </IconButton>
    </div>
  );
}

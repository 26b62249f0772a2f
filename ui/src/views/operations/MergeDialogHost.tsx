import { useEffect, useState } from "react";
import { listen, type Unlisten } from "@/lib/ipc";
import { announceRefresh } from "@/lib/refresh";
import { useRepoTab } from "@/state/repoTab";
import { MergeDialog } from "./MergeDialog";
import type { MergeMode } from "./model";

interface Request {
  mode: MergeMode;
  branch: string | null;
}

function requestOf(payload: unknown): Request {
  const p = typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
  return {
    mode: p.mode === "rebase" ? "rebase" : "merge",
    branch: typeof p.branch === "string" && p.branch !== "" ? p.branch : null,
  };
}

/** The tab's merge dialog, opened by `open-merge-dialog` {mode, branch} while the tab is active. */
export function MergeDialogHost() {
  const { active, repoPath } = useRepoTab();
  const [open, setOpen] = useState(false);
  const [request, setRequest] = useState<Request>({ mode: "merge", branch: null });

  useEffect(() => {
    if (!active) return;
    let alive = true;
    let off: Unlisten | null = null;
    listen("open-merge-dialog", ({ payload }) => {
      if (!alive) return;
      setRequest(requestOf(payload));
      setOpen(true);
    }).then(
      (u) => (alive ? (off = u) : u()),
      () => {},
    );
    return () => {
      alive = false;
      off?.();
    };
  }, [active]);

  return (
    <MergeDialog
      open={open}
      onOpenChange={setOpen}
      mode={request.mode}
      sourceBranch={request.branch}
      onComplete={() => {
        if (repoPath) void announceRefresh(repoPath, "mutation", ["status", "log", "sidebar-core"]);
      }}
    />
  );
}

import type { CommitRow } from "@/lib/types";
import type { CommitOps } from "./ops/useCommitOps";
import { BisectPanel, RebaseEditor, ReflogPanel } from "./panels";
import type { LogPanels } from "./useLogPanels";

/** The open side panel (the reflog first, then bisect, then the rebase editor), or nothing. */
export function LogSidePanel({
  repoPath,
  panels,
  commits,
  ops,
}: {
  repoPath: string;
  panels: LogPanels;
  commits: CommitRow[];
  ops: CommitOps;
}) {
  const { rebase, setRebase } = panels;
  if (panels.reflogOpen) {
    return (
      <ReflogPanel
        repoPath={repoPath}
        onBack={() => panels.setReflogOpen(false)}
        onResetTo={(hash) => {
          const loaded = commits.find((c) => c.hash === hash);
          void ops.openReset(loaded ? ops.targetOf(loaded) : { hash, shortHash: hash.slice(0, 7), message: "" });
          panels.setReflogOpen(false);
        }}
        onCreateBranch={(hash, shortHash) => ops.openBranch({ hash, shortHash, message: "" })}
      />
    );
  }
  if (panels.bisectOpen) return <BisectPanel repoPath={repoPath} onClose={() => panels.setBisectOpen(false)} />;
  if (rebase) {
    return (
      <RebaseEditor
        key={rebase.onto}
        repoPath={repoPath}
        onto={rebase.onto}
        initialRows={rebase.rows}
        onCancel={() => setRebase(null)}
        onDone={() => {
          setRebase(null);
          ops.showOuter({ success: true, message: "Interactive rebase completed" });
        }}
      />
    );
  }
  return null;
}

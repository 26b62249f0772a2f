import { useRepoTab } from "@/state/repoTab";
import { CommitDetail } from "@/views/detail";
import { ChangesPanel } from "./ChangesPanel";

/** The lower pane of a repository tab: the selected commit, or the working tree's changes. */
export function CommitView() {
  const { repoPath, selectedCommitHash } = useRepoTab();
  if (!repoPath) {
    return (
      <div className="flex h-full items-center justify-center text-sm text-muted-foreground">
        Open a repository to get started.
      </div>
    );
  }
  if (selectedCommitHash) return <CommitDetail key={repoPath} repoPath={repoPath} hash={selectedCommitHash} />;
  return <ChangesPanel key={repoPath} repoPath={repoPath} />;
}

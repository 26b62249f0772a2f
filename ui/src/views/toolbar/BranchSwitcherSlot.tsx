import { useRepoTab } from "@/state/repoTab";
import { BranchSwitcher } from "@/views/branches";

/** The branch switcher of the tab's repository. */
export function BranchSwitcherSlot() {
  const { repoPath, status } = useRepoTab();
  if (!repoPath || !status) return null;
  return <BranchSwitcher repoPath={repoPath} />;
}

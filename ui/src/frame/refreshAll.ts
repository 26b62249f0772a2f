// "Refresh All Tabs": fetch every open repository at once. A repository that cannot be
// fetched (offline, no remote) is skipped quietly; the others still announce what they got.

import { fetchForRefreshAll } from "@/data/frame";
import { announceRemoteFetched } from "@/lib/refresh";
import { isDashboard, type Tab } from "@/state/tabs";

export async function fetchAllRepos(tabs: readonly Tab[]): Promise<void> {
  const paths = [...new Set(tabs.filter((t) => !isDashboard(t)).map((t) => t.repoPath))];
  await Promise.allSettled(
    paths.map(async (repoPath) => {
      await fetchForRefreshAll(repoPath);
      await announceRemoteFetched(repoPath);
    }),
  );
}

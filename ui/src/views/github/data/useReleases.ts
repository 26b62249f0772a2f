import { useCallback } from "react";
import { githubAreaCalls as api, githubAreaKeys as keyOf } from "@/data/githubArea";
import type * as T from "@/lib/types";
import { shownOf, useHeld, type ReadSet, type Shown } from "./sets";
import type { RecentChanges } from "./useRecentChanges";

export interface Releases {
  key: string;
  releases: Shown<T.GithubRelease[]>;
  fetchReleases: () => Promise<void>;
  upsertRelease: (release: T.GithubRelease) => void;
  removeRelease: (id: number) => void;
}

/** The repository's releases, with the ones made or deleted here kept so over older answers. */
export function useReleases(repoPath: string, read: ReadSet, recent: RecentChanges): Releases {
  const { refold, upsert, remove } = recent;
  const key = keyOf.releases(repoPath);
  const releases = shownOf(useHeld([key])<T.GithubRelease[]>(key));
  const fetchReleases = useCallback(
    () => read("releases", () => api.releases(repoPath)).then(() => refold("releases", keyOf.releases(repoPath))),
    [read, refold, repoPath],
  );
  const upsertRelease = useCallback((release: T.GithubRelease) => upsert("releases", key, release), [upsert, key]);
  const removeRelease = useCallback((id: number) => remove("releases", key, id), [remove, key]);
  return { key, releases, fetchReleases, upsertRelease, removeRelease };
}

// The GitHub area's releases tab: the list, one release with its assets, and the editor that
// writes a new release or changes one.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { useRefreshSubscription } from "@/lib/refresh";
import type { GithubRelease } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { useGithubData } from "../data/context";
import { ReleaseDetail } from "./ReleaseDetail";
import { ReleaseEditor } from "./ReleaseEditor";
import { ReleaseList } from "./ReleaseList";
import { defaultTarget, initialSubview, storeSubview, targetChoices, type ReleaseSubview } from "./rules";

export interface ReleasesViewProps {
  /** A release to open at once (from a link or another view). */
  initialReleaseId: number | null;
  /** Changes whenever the host asks to apply `initialReleaseId` again. */
  navKey: number;
  /** Changes when the tab is chosen again while shown: back to the list. */
  resetKey: number;
}

export function ReleasesView(props: ReleasesViewProps) {
  const { repoPath } = useRepoTab();
  if (!repoPath) return <div className="p-4 text-[12px] text-muted-foreground">Open a repository to get started.</div>;
  return <ReleasesViewFor key={repoPath} repoPath={repoPath} {...props} />;
}

const RELOAD_AFTER_SAVE_MS = 2_000;

function ReleasesViewFor({ repoPath, initialReleaseId, navKey, resetKey }: ReleasesViewProps & { repoPath: string }) {
  const { status } = useRepoTab();
  const { releases, releasesLoading, releasesError, fetchReleases, upsertRelease, removeRelease, branches, fetchBranches, repoSettings } =
    useGithubData();
  const archived = repoSettings?.archived === true;
  const [sub, setSub] = useState<ReleaseSubview>(() => initialSubview(repoPath, initialReleaseId));

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  useEffect(() => storeSubview(repoPath, sub), [repoPath, sub]);

  useEffect(() => {
    void fetchReleases();
    void fetchBranches();
  }, [fetchReleases, fetchBranches]);

  useRefreshSubscription(repoPath, ["github"], () => void fetchReleases());

  // A navigation opens its release once; the first one was applied by the initial sub-view.
  // A new reset key returns to the list.
  const navigation = `${initialReleaseId}:${navKey}`;
  const [applied, setApplied] = useState({ navigation, resetKey });
  if (applied.navigation !== navigation || applied.resetKey !== resetKey) {
    setApplied({ navigation, resetKey });
    if (applied.resetKey !== resetKey) setSub({ view: "list" });
    else if (typeof initialReleaseId === "number") setSub({ view: "detail", releaseId: initialReleaseId });
  }

  const choices = useMemo(() => targetChoices(branches), [branches]);
  const target = defaultTarget(choices, status?.branch ?? null);

  const onSaved = useCallback(
    (release: GithubRelease) => {
      upsertRelease(release);
      setTimeout(() => {
        if (live.current) void fetchReleases();
      }, RELOAD_AFTER_SAVE_MS);
      setSub({ view: "list" });
    },
    [upsertRelease, fetchReleases],
  );

  const onDeleted = useCallback(
    (releaseId: number) => {
      // The deletion announced the lists stale (the list reloads on it); it goes from here at once.
      removeRelease(releaseId);
      setSub({ view: "list" });
    },
    [removeRelease],
  );

  // An edit of a release the list no longer holds shows the release (which loads it) instead.
  const editing = sub.view === "edit" ? (releases.find((r) => r.id === sub.releaseId) ?? null) : null;

  if (sub.view === "detail" || (sub.view === "edit" && !editing)) {
    return (
      <ErrorBoundary label="Release Detail">
        <ReleaseDetail
          key={sub.releaseId}
          repoPath={repoPath}
          releaseId={sub.releaseId}
          releases={releases}
          upsertRelease={upsertRelease}
          archived={archived}
          onBack={() => setSub({ view: "list" })}
          onEdit={() => setSub({ view: "edit", releaseId: sub.releaseId })}
          onDeleted={onDeleted}
        />
      </ErrorBoundary>
    );
  }

  if (sub.view === "edit" || sub.view === "create") {
    return (
      <ErrorBoundary label="Release Editor">
        <ReleaseEditor
          key={sub.view === "edit" ? `edit-${sub.releaseId}` : "create"}
          repoPath={repoPath}
          release={editing}
          releases={releases}
          targetChoices={choices}
          defaultTarget={target}
          archived={archived}
          onBack={() => setSub(sub.view === "edit" ? { view: "detail", releaseId: sub.releaseId } : { view: "list" })}
          onSaved={onSaved}
        />
      </ErrorBoundary>
    );
  }

  return (
    <ErrorBoundary label="Release List">
      <ReleaseList
        releases={releases}
        loading={releasesLoading}
        error={releasesError ?? null}
        onRetry={() => void fetchReleases()}
        archived={archived}
        onOpen={(id) => setSub({ view: "detail", releaseId: id })}
        onNew={() => setSub({ view: "create" })}
      />
    </ErrorBoundary>
  );
}

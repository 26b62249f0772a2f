// The tab's engine for its lifetime, the snapshot it publishes, what the tab reports upward
// (its dot and spinner on the tab strip) and the state every view inside the tab shares.

import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import type { RepoTabState } from "@/state/repoTab";
import { RepoTabEngine } from "./engine";
import { pageServices } from "./services";

export interface RepoTabStatus {
  dirty: boolean;
  unpushed: boolean;
  loading: boolean;
  /** No repository at the path: the tab shows why, and the path leaves the recent list. */
  missing: boolean;
}

export function useRepoTabEngine(tabId: string, repoPath: string, active: boolean, onReportStatus: (status: RepoTabStatus) => void) {
  const [engine] = useState(() => new RepoTabEngine(tabId, repoPath, pageServices));
  useEffect(() => {
    engine.start();
    return () => engine.stop();
  }, [engine]);
  useEffect(() => {
    engine.setActive(active);
  }, [engine, active]);
  const snap = useSyncExternalStore(engine.subscribe, engine.getSnapshot);

  const dirty = snap.status !== null && !snap.status.isClean;
  const unpushed = (snap.status?.aheadCount ?? 0) > 0;
  const loading = snap.loadingCount > 0;
  const missing = snap.status === null && snap.statusError !== null && snap.statusAbsence !== null;
  const reportRef = useRef(onReportStatus);
  useEffect(() => {
    reportRef.current = onReportStatus;
  });
  useEffect(() => {
    reportRef.current({ dirty, unpushed, loading, missing });
  }, [dirty, unpushed, loading, missing]);

  const state = useMemo<RepoTabState>(
    () => ({
      repoPath,
      active,
      status: snap.status,
      statusLoading: snap.statusLoading,
      statusError: snap.statusError,
      refreshStatus: engine.refreshStatus,
      patchStatus: engine.patchStatus,
      selectedBranch: snap.selectedBranch,
      setSelectedBranch: engine.setSelectedBranch,
      selectedCommitHash: snap.selectedCommitHash,
      setSelectedCommitHash: engine.setSelectedCommitHash,
      layout: snap.layout,
      updateLayout: engine.updateLayout,
      classification: snap.classification,
      classificationLoading: snap.classificationLoading,
      classificationScan: snap.classificationScan,
      fetchClassification: engine.fetchClassification,
      defaultBranch: snap.defaultBranch,
      protectedBranches: snap.protectedBranches,
      prByBranch: snap.prByBranch,
      addPr: engine.addPr,
      updatePr: engine.updatePr,
      removePr: engine.removePr,
      startLoading: engine.startLoading,
      stopLoading: engine.stopLoading,
      burstPoll: engine.burstPoll,
      ciSummaryByBranch: snap.ci.summaryByBranch,
      detailedCiByRef: snap.ci.detailedByRef,
      fetchDetailedCi: engine.fetchDetailedCi,
      fetchSummaries: engine.fetchSummaries,
      summaryLoading: snap.ci.summaryLoading,
      hasToken: snap.ci.hasToken,
      hasPendingCi: snap.ci.hasPending,
      githubReachable: engine.githubReachable,
    }),
    [engine, repoPath, active, snap],
  );

  return { engine, snap, state };
}

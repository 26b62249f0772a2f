import { useEffect, useMemo, useRef } from "react";
import type { CommitRow } from "@/lib/types";
import { sidebarMatchIndex } from "./model";

/** The sidebar's branch and the loaded commit it points at. */
export interface SidebarPoint {
  branch: string | null;
  hash: string | null;
}

/**
 * What the log does when the sidebar's point may have moved from `last` to `next`: null when it
 * has not; otherwise the point to remember and the commit to select (null to leave the
 * selection). When only the branch's tip moves (a reload after a commit, a revert, a fetch),
 * the selection follows it only if it still stands where the sidebar put it: a row the user
 * has chosen since is kept.
 */
export function followSidebar(
  last: SidebarPoint,
  next: SidebarPoint,
  selected: string | null,
): { remember: SidebarPoint; select: string | null } | null {
  if (next.hash === last.hash && next.branch === last.branch) return null;
  if (!next.hash) return { remember: next, select: null };
  const sameBranch = next.branch === last.branch && last.hash !== null;
  if (sameBranch && selected !== null && selected !== last.hash) return { remember: next, select: null };
  return { remember: next, select: next.hash };
}

/**
 * Following the sidebar: a newly pointed-at commit becomes the selection, scrolled to the
 * middle. Returns the hash of the commit the sidebar points at, if loaded.
 */
export function useSidebarFollow(
  commits: CommitRow[],
  selectedBranch: string | null,
  selectedCommitHash: string | null,
  setSelectedCommitHash: (hash: string | null) => void,
  scrollToHash: (hash: string, align: "center", smooth: boolean) => void,
): string | null {
  const matchIndex = useMemo(() => sidebarMatchIndex(commits, selectedBranch), [commits, selectedBranch]);
  const matchHash = matchIndex >= 0 ? commits[matchIndex].hash : null;
  const followed = useRef<SidebarPoint>({ branch: null, hash: null });
  const selectedNow = useRef(selectedCommitHash);
  useEffect(() => {
    selectedNow.current = selectedCommitHash;
  });
  useEffect(() => {
    const step = followSidebar(followed.current, { branch: selectedBranch, hash: matchHash }, selectedNow.current);
    if (!step) return;
    followed.current = step.remember;
    if (step.select === null) return;
    setSelectedCommitHash(step.select);
    scrollToHash(step.select, "center", true);
  }, [matchHash, selectedBranch, setSelectedCommitHash, scrollToHash]);
  return matchHash;
}

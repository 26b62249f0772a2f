import { useEffect, useState } from "react";
import { mergePreview, replayedCount } from "@/data/operations";
import type { MergePreview } from "@/lib/types";
import type { MergeMode } from "./model";

/** What the configure screen shows of a merge or rebase to come, for the source and mode shown. */
export interface ShownPreview {
  /** A preview is due: the dialog configures and a source is chosen. */
  due: boolean;
  loading: boolean;
  value: MergePreview | null;
  /** A rebase's own count of the commits it replays. */
  replayed: number | null;
}

// The preview follows the source, the mode and the phase; only the newest answer counts.
export function useMergePreview(repoPath: string, mode: MergeMode, source: string, configuring: boolean): ShownPreview {
  // `replayed` is a rebase's own count; the preview's commitCount is what would come in.
  const [preview, setPreview] = useState<{ key: string; value: MergePreview | null; replayed: number | null } | null>(null);
  const previewKey = configuring && source ? `${mode}\n${source}` : null;
  useEffect(() => {
    if (previewKey === null || !repoPath) return;
    let alive = true;
    const replayed = mode === "rebase" ? replayedCount(repoPath, source).catch(() => null) : Promise.resolve(null);
    Promise.all([mergePreview(repoPath, source), replayed]).then(
      ([value, count]) => alive && setPreview({ key: previewKey, value, replayed: count }),
      () => alive && setPreview({ key: previewKey, value: null, replayed: null }),
    );
    return () => {
      alive = false;
    };
  }, [previewKey, repoPath, source, mode]);
  const current = previewKey !== null && preview?.key === previewKey ? preview : null;
  return {
    due: previewKey !== null,
    loading: previewKey !== null && preview?.key !== previewKey,
    value: current ? current.value : null,
    replayed: current ? current.replayed : null,
  };
}

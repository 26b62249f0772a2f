import { useState } from "react";
import type { CommitRow } from "@/lib/types";
import { rebaseRows, type RebaseRow } from "./panels";

/** The interactive rebase being edited: its base and the commits it rewrites. */
export interface RebasePlan {
  onto: string;
  rows: RebaseRow[];
}

/** The side panels, which stand in for the log while open, and what they leave behind. */
export function useLogPanels(commits: CommitRow[], headFound: number) {
  const [reflogOpen, setReflogOpen] = useState(false);
  const [bisectOpen, setBisectOpen] = useState(false);
  const [rebase, setRebase] = useState<RebasePlan | null>(null);
  // A base with nothing above it on the branch opens nothing.
  const openRebase = (hash: string) => {
    const rows = rebaseRows(commits, headFound, hash);
    if (rows.length > 0) setRebase({ onto: hash, rows });
  };
  return {
    reflogOpen,
    setReflogOpen,
    bisectOpen,
    setBisectOpen,
    rebase,
    setRebase,
    openRebase,
    /** Whether a panel stands in for the log. */
    open: reflogOpen || bisectOpen || rebase !== null,
  };
}

export type LogPanels = ReturnType<typeof useLogPanels>;

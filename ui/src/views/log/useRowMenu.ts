import { useMemo, useState } from "react";
import type { CommitRow } from "@/lib/types";

/** The row menu's state: it acts on the row it was opened over. */
export function useRowMenu(shown: CommitRow[]) {
  const [menuHash, setMenuHash] = useState<string | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const menuCommit = useMemo(() => (menuHash !== null ? (shown.find((c) => c.hash === menuHash) ?? null) : null), [menuHash, shown]);
  return { menuHash, setMenuHash, menuOpen, setMenuOpen, menuCommit };
}

export type RowMenu = ReturnType<typeof useRowMenu>;

import { createContext, useContext, type ReactNode } from "react";

/** Narrow toolbars show the state chips and the fetch time as icons alone. */
export const CompactChips = createContext(false);

/** A chip's words: kept for screen readers, dropped from view in a narrow toolbar (measured there). */
export function ChipText({ children }: { children: ReactNode }) {
  const compact = useContext(CompactChips);
  return (
    <span data-compact-text="" className={compact ? "sr-only" : "whitespace-nowrap"}>
      {children}
    </span>
  );
}

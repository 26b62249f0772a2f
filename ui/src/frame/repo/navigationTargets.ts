// What another window or view asks the tab to open, read from an event's payload. Payloads
// come from outside the page, so anything malformed falls back rather than reaching a view.

import { isAreaTab } from "@/views/github/areaRules";
import type { NavigableTab } from "@/views/github/data/context";

/** Where the GitHub area is asked to open; what is left out opens on the tab's own list. */
export interface GithubTarget {
  tab: NavigableTab;
  issueNumber?: number | null;
  prNumber?: number | null;
  releaseId?: number | null;
  create?: boolean;
}

export function positiveNumberOr(value: unknown): number | null {
  return typeof value === "number" && Number.isSafeInteger(value) && value > 0 ? value : null;
}

export function githubTargetOf(payload: unknown): GithubTarget {
  const p = (payload && typeof payload === "object" ? payload : {}) as Record<string, unknown>;
  return {
    tab: isAreaTab(p.tab) ? p.tab : "overview",
    issueNumber: positiveNumberOr(p.issueNumber),
    prNumber: positiveNumberOr(p.prNumber),
    releaseId: positiveNumberOr(p.releaseId),
  };
}

export function settingsTabOf(payload: unknown): string | undefined {
  const p = (payload && typeof payload === "object" ? payload : {}) as Record<string, unknown>;
  return typeof p.tab === "string" ? p.tab : undefined;
}

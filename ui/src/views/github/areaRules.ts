// Which tabs of the area are shown, and how a navigation request is applied.

import { readText } from "@/lib/storage";
import type * as T from "@/lib/types";
import { cacheKeys } from "./data/cache";
import type { NavigableTab } from "./data/context";

export interface AreaTab {
  id: NavigableTab;
  label: string;
  /** Active: tinted background and text; inactive: the colour on hover. */
  active: string;
  hover: string;
}

export const AREA_TABS: AreaTab[] = [
  { id: "overview", label: "Overview", active: "bg-purple-500/15 text-purple-500", hover: "hover:text-purple-500" },
  { id: "issues", label: "Issues", active: "bg-green-500/15 text-green-500", hover: "hover:text-green-500" },
  { id: "prs", label: "Pull Requests", active: "bg-blue-500/15 text-blue-500", hover: "hover:text-blue-500" },
  { id: "actions", label: "Actions", active: "bg-amber-500/15 text-amber-500", hover: "hover:text-amber-500" },
  { id: "releases", label: "Releases", active: "bg-orange-500/15 text-orange-500", hover: "hover:text-orange-500" },
  { id: "billing", label: "Billing", active: "bg-cyan-500/15 text-cyan-500", hover: "hover:text-cyan-500" },
  { id: "settings", label: "Settings", active: "bg-red-500/15 text-red-500", hover: "hover:text-red-500" },
];

const TAB_IDS = new Set<string>(AREA_TABS.map((t) => t.id));

export function isAreaTab(value: unknown): value is NavigableTab {
  return typeof value === "string" && TAB_IDS.has(value);
}

/** Issues hide once settings say the repository has none; Settings show only to admins. */
export function isTabVisible(tab: NavigableTab, settings: T.GithubRepoSettings | null): boolean {
  if (tab === "issues") return !(settings !== null && settings.hasIssues === false);
  if (tab === "settings") return settings !== null && settings.permissions?.admin === true;
  return true;
}

export function visibleTabs(settings: T.GithubRepoSettings | null): AreaTab[] {
  return AREA_TABS.filter((t) => isTabVisible(t.id, settings));
}

/** The tab the area last showed for this repository, else the overview. */
export function storedGithubTab(repoPath: string): NavigableTab {
  const stored = readText(cacheKeys.tab(repoPath), null);
  return isAreaTab(stored) ? stored : "overview";
}

// How the conflict radar groups, orders and labels what a scan found.
import type { RadarPair } from "@/lib/types";

export type Severity = "high" | "medium" | "low" | "clean";

export const SEVERITIES: Record<Severity, { label: string; description: string; tone: string; dot: string }> = {
  high: { label: "High Risk", description: "Direct function-level collisions detected", tone: "text-red-600 dark:text-red-400", dot: "bg-red-500" },
  medium: { label: "Medium Risk", description: "Same files edited in overlapping sections", tone: "text-amber-600 dark:text-amber-400", dot: "bg-amber-500" },
  low: { label: "Low Risk", description: "Same files but different sections", tone: "text-blue-600 dark:text-blue-400", dot: "bg-blue-500" },
  clean: { label: "Clean", description: "No overlapping changes", tone: "text-green-700 dark:text-green-400", dot: "bg-green-500" },
};

const ORDER: Severity[] = ["high", "medium", "low", "clean"];

/** An unknown severity from the core counts as "low": it overlaps, but git named no collision. */
export function severityOf(pair: RadarPair): Severity {
  return (ORDER as string[]).includes(pair.severity) ? (pair.severity as Severity) : "low";
}

/** Most at risk first within a group: collisions, then overlapping files, then the name. */
export function compareRisk(a: RadarPair, b: RadarPair): number {
  return b.functionCollisions - a.functionCollisions || b.overlapCount - a.overlapCount || a.branch.localeCompare(b.branch);
}

export interface RadarGroups {
  high: RadarPair[];
  medium: RadarPair[];
  low: RadarPair[];
  clean: RadarPair[];
}

export function groupPairs(pairs: RadarPair[]): RadarGroups {
  const groups: RadarGroups = { high: [], medium: [], low: [], clean: [] };
  for (const p of pairs) groups[severityOf(p)].push(p);
  for (const s of ORDER) groups[s].sort(compareRisk);
  return groups;
}

export const OVERLAP_TYPES: Record<string, { label: string; tone: string }> = {
  function: { label: "functions", tone: "bg-red-500/15 text-red-600 dark:text-red-400" },
  same_block: { label: "same block", tone: "bg-red-400/10 text-red-500 dark:text-red-300" },
  same_section: { label: "same section", tone: "bg-amber-500/15 text-amber-700 dark:text-amber-400" },
  different_sections: { label: "diff sections", tone: "bg-blue-500/15 text-blue-600 dark:text-blue-400" },
  additions: { label: "additions", tone: "bg-green-600/15 text-green-700 dark:text-green-400" },
};

export function overlapLabel(type: string): { label: string; tone: string } {
  return OVERLAP_TYPES[type] ?? { label: type, tone: "bg-muted text-muted-foreground" };
}

/** The severity bar of an overlapping file: never narrower than 10 %. */
export function severityBar(score: number): { width: string; tone: string } {
  const width = `${Math.round(Math.max(0.1, Math.min(1, score)) * 100)}%`;
  const tone = score > 0.7 ? "bg-red-500" : score > 0.4 ? "bg-amber-500" : "bg-blue-500";
  return { width, tone };
}

export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

// What the marks beside a branch say: its safety, its pull request, its distance from the
// remote and its CI state, as words and colours.

import type { BranchClassification, BranchRow, PullRequestRow } from "@/lib/types";

export type SafetyLevel = "safe" | "unsafe" | "caution";

export function safetyOf(branch: string, classification: BranchClassification | null): SafetyLevel | null {
  if (!classification) return null;
  if (classification.safe?.some((s) => s.branch === branch)) return "safe";
  if (classification.unsafe?.some((s) => s.branch === branch)) return "unsafe";
  if (classification.kept?.some((k) => k.name === branch && k.riskLevel === "caution")) return "caution";
  return null;
}

export const SAFETY_DOT: Record<SafetyLevel, { className: string; title: string }> = {
  safe: { className: "bg-green-500", title: "Safe to delete" },
  unsafe: { className: "bg-red-500/70", title: "Unsafe — unmerged changes" },
  caution: { className: "bg-amber-500", title: "Caution — review before deleting" },
};

export function protectedShield(level: SafetyLevel | null): { className: string; title: string } {
  switch (level) {
    case "safe":
      return { className: "text-green-500", title: "Protected branch — safe" };
    case "unsafe":
      return { className: "text-red-500", title: "Protected branch — has issues" };
    case "caution":
      return { className: "text-amber-500", title: "Protected branch — caution" };
    default:
      return { className: "text-blue-500", title: "Protected branch" };
  }
}

/** The open pull request of a branch: by its remote branch, else its name, then by its name. */
export function prOf(row: Pick<BranchRow, "name" | "remoteBranch">, prByBranch: ReadonlyMap<string, PullRequestRow>) {
  return prByBranch.get(row.remoteBranch ?? row.name) ?? prByBranch.get(row.name) ?? null;
}

export function prTitle(pr: PullRequestRow): string {
  return `${pr.isDraft === true ? "Draft PR" : "Open PR"} #${pr.number ?? "?"}: ${pr.title ?? ""}`;
}

export function ciColour(state: string | undefined): string {
  switch (state) {
    case "success":
      return "text-green-500";
    case "failure":
      return "text-red-500";
    case "pending":
      return "text-amber-500 animate-pulse";
    default:
      return "text-green-500";
  }
}

export function ciDot(state: string | undefined): { className: string; title: string } | null {
  if (state === undefined || state === "unknown") return null;
  switch (state) {
    case "success":
      return { className: "bg-green-500", title: "CI passed" };
    case "failure":
      return { className: "bg-red-500", title: "CI failed" };
    case "pending":
      return { className: "bg-amber-500 animate-pulse", title: "CI running" };
    default:
      return { className: "bg-muted-foreground", title: "CI neutral" };
  }
}

const commits = (n: number) => `${n} ${n === 1 ? "commit" : "commits"}`;

/** The tooltip of the ahead/behind counts; null when there is nothing to show. */
export function syncTitle(ahead: number, behind: number): string | null {
  if (ahead > 0 && behind > 0) return `${ahead} ahead, ${behind} behind remote`;
  if (ahead > 0) return `${commits(ahead)} ahead of remote`;
  if (behind > 0) return `${commits(behind)} behind remote`;
  return null;
}

// The environment check's rows, from a `health_check` answer.

import type { HealthReport, ServiceHealth } from "@/lib/types";

export const MIN_GIT_VERSION = "2.35.0";
export const GIT_LFS_SITE = "https://git-lfs.com";

export type CheckLevel = "good" | "warning" | "error";

export interface CheckRow {
  label: string;
  level: CheckLevel;
  detail: string;
  /** Only the Git LFS row without LFS: the detail is followed by a link to its site. */
  link?: { text: string; url: string; after: string };
}

/**
 * The three numbers of the first "a.b.c" group in `text`, else of the first "a.b" group with
 * 0 as the third; null when there is neither.
 */
export function versionNumbers(text: string): [number, number, number] | null {
  const three = /(\d+)\.(\d+)\.(\d+)/.exec(text);
  if (three) return [Number(three[1]), Number(three[2]), Number(three[3])];
  const two = /(\d+)\.(\d+)/.exec(text);
  if (two) return [Number(two[1]), Number(two[2]), 0];
  return null;
}

export function versionAtLeast(text: string, minimum: string): boolean {
  const have = versionNumbers(text);
  const need = versionNumbers(minimum);
  if (!have || !need) return false;
  for (let i = 0; i < 3; i++) {
    if (have[i] !== need[i]) return have[i] > need[i];
  }
  return true;
}

function credentialRow(label: string, health: ServiceHealth, texts: [string, string, string, string]): CheckRow {
  const [valid, invalid, unverified, missing] = texts;
  if (!health.configured) return { label, level: "warning", detail: missing };
  if (health.valid === true) return { label, level: "good", detail: valid };
  if (health.valid === false) return { label, level: "error", detail: invalid };
  return { label, level: "warning", detail: unverified };
}

/**
 * Where the user can enter a missing credential: the welcome screen shows its credential panel
 * below the check; the about dialog has none, so it names the settings tab.
 */
export type CredentialPlace = "below" | "settings";

const CONFIGURE: Record<CredentialPlace, string> = {
  below: "configure below",
  settings: "add it in Settings › AI & Credentials",
};

export function environmentRows(report: HealthReport, credentialsAt: CredentialPlace = "below"): CheckRow[] {
  const configure = CONFIGURE[credentialsAt];
  const min = MIN_GIT_VERSION;
  const git = report.git;
  let gitRow: CheckRow;
  if (!git.installed) {
    gitRow = { label: `Git (>= ${min})`, level: "error", detail: `not found — requires >= v${min}` };
  } else if (!git.version) {
    gitRow = { label: `Git (>= ${min})`, level: "error", detail: `version unavailable — requires >= v${min}` };
  } else if (versionAtLeast(git.version, min)) {
    gitRow = { label: `Git (>= ${min})`, level: "good", detail: `v${git.version}` };
  } else {
    gitRow = { label: `Git (>= ${min})`, level: "error", detail: `v${git.version} — requires >= v${min}` };
  }
  const lfs: CheckRow = report.lfs.installed
    ? { label: "Git LFS", level: "good", detail: `v${report.lfs.version ?? ""}` }
    : {
        label: "Git LFS",
        level: "warning",
        detail: "optional — install from ",
        link: { text: "git-lfs.com", url: GIT_LFS_SITE, after: " for large file support" },
      };
  return [
    gitRow,
    credentialRow("Anthropic", report.anthropic, [
      "API key valid",
      "API key invalid — check your key",
      "API key configured — could not verify",
      `optional for AI features — ${configure} or set ANTHROPIC_API_KEY`,
    ]),
    credentialRow("GitHub", report.github, [
      "token valid",
      "token invalid — check your token",
      "token configured — could not verify",
      `optional for PR features — ${configure} or set GITHUB_TOKEN`,
    ]),
    lfs,
  ];
}

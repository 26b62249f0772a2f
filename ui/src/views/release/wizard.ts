import type { GitFlowResult, GitFlowStep, UnfinishedRelease, VersionConflicts } from "@/lib/types";

/** The wizard's steps in order, with their stepper labels. */
export const STEPS = [
  { key: "select", label: "Version" },
  { key: "preflight", label: "Preflight" },
  { key: "bump", label: "Bump" },
  { key: "changelog", label: "Changelog" },
  { key: "gitflow", label: "Git Flow" },
  { key: "push", label: "Push" },
  { key: "github", label: "GitHub" },
  { key: "complete", label: "Done" },
] as const;

export type StepKey = (typeof STEPS)[number]["key"];
export type BumpType = "patch" | "minor" | "major";

/** The names the rollback knows, appended as steps complete (a name may repeat). */
export type CompletedStep = "preflight" | "bump" | "changelog" | "git_flow" | "push" | "github_release";

export type CheckStatus = "pending" | "skipped" | "pass" | "fail" | "skip";

export interface CheckRecord {
  status: CheckStatus;
  value?: string;
  command?: string;
  reason?: string;
  steps?: { command: string; status: string }[];
}

export interface PreflightResult {
  branch: CheckRecord;
  clean: CheckRecord;
  build: CheckRecord;
  tests: CheckRecord;
}

export type CommandKind = "install" | "build" | "test";

export interface CommandResult {
  command: string;
  status: "pending" | "running" | "pass" | "fail";
  output?: string;
}

export type ConflictMap = Record<string, string[]>;

export function stepIndex(step: StepKey): number {
  return STEPS.findIndex((s) => s.key === step);
}

export const commandKey = (kind: CommandKind, command: string) => `${kind}:${command}`;

/**
 * Adds one conflict answer to what is known: each version's labels are appended. Entries that
 * are not label lists (the versions a check could not reach) are not conflicts.
 */
export function mergeConflicts(known: ConflictMap, answer: VersionConflicts): ConflictMap {
  const next: ConflictMap = { ...known };
  for (const [version, labels] of Object.entries(answer)) {
    if (!Array.isArray(labels) || labels.length === 0) continue;
    next[version] = [...(next[version] ?? []), ...labels];
  }
  return next;
}

/** Versions a conflict check could not look at, with why; they are not reported as clear. */
export function uncheckedVersions(answer: VersionConflicts): ConflictMap {
  const unchecked = answer.unchecked;
  if (!unchecked || Array.isArray(unchecked)) return {};
  const out: ConflictMap = {};
  for (const [version, reasons] of Object.entries(unchecked)) {
    if (Array.isArray(reasons)) out[version] = reasons;
  }
  return out;
}

export interface StartGuard {
  branch: string | null | undefined;
  /** The branch releases start from: git-flow's develop branch, "develop" without one. */
  developBranch: string;
  isClean: boolean | null | undefined;
  conflictChecksComplete: boolean;
  conflicts: ConflictMap;
  newVersion: string;
}

/** A release starts from a clean develop, once the checks found no release of the version. */
export function canStartRelease(g: StartGuard): boolean {
  return (
    !!g.branch &&
    g.branch === g.developBranch &&
    g.isClean === true &&
    g.conflictChecksComplete &&
    g.newVersion !== "" &&
    (g.conflicts[g.newVersion]?.length ?? 0) === 0
  );
}

/** One pending entry per detected command, install first, in run order. */
export function pendingCommands(installCmd: string | null, buildCmds: string[], testCmds: string[]): Record<string, CommandResult> {
  const out: Record<string, CommandResult> = {};
  if (installCmd) out[commandKey("install", installCmd)] = { command: installCmd, status: "pending" };
  for (const c of buildCmds) out[commandKey("build", c)] = { command: c, status: "pending" };
  for (const c of testCmds) out[commandKey("test", c)] = { command: c, status: "pending" };
  return out;
}

function kindCheck(results: Record<string, CommandResult>, prefix: string, commands: string[]): CheckRecord {
  if (commands.length === 0) return { status: "skip" };
  const entries = Object.entries(results).filter(([key]) => key.startsWith(prefix));
  // A command whose entry is missing has not passed.
  const allPassed = entries.length >= commands.length && entries.every(([, r]) => r.status === "pass");
  return { status: allPassed ? "pass" : "fail" };
}

/** Build and tests from the command results; the install command does not count. */
export function evaluatePreflight(
  preflight: PreflightResult,
  results: Record<string, CommandResult>,
  buildCmds: string[],
  testCmds: string[],
): { preflight: PreflightResult; passed: boolean } {
  const next = { ...preflight, build: kindCheck(results, "build:", buildCmds), tests: kindCheck(results, "test:", testCmds) };
  return { preflight: next, passed: preflightPassed(next) };
}

const okOrSkip = (c: CheckRecord) => c.status === "pass" || c.status === "skip";

export function preflightPassed(p: PreflightResult): boolean {
  return p.branch.status === "pass" && p.clean.status === "pass" && okOrSkip(p.build) && okOrSkip(p.tests);
}

export type FooterAction =
  | "start"
  | "continue-bump"
  | "proceed-anyway"
  | "skip-to-bump"
  | "cancel"
  | "cancel-release"
  | "check-clean"
  | "bump"
  | "continue-changelog"
  | "generate"
  | "write-changelog"
  | "execute-gitflow"
  | "continue-push"
  | "rollback-cancel"
  | "skip-push"
  | "push"
  | "continue-github"
  | "skip-github"
  | "create-release"
  | "continue-no-token"
  | "close";

export interface FooterButton {
  action: FooterAction;
  label: string;
  variant?: "warning" | "outline";
  disabled?: boolean;
  spinner?: boolean;
}

export interface FooterState {
  step: StepKey;
  hasPreview: boolean;
  canStart: boolean;
  preflight: PreflightResult | null;
  buildTestRan: boolean;
  busy: boolean;
  hasBump: boolean;
  hasChangelog: boolean;
  notes: string;
  gitFlow: Pick<GitFlowResult, "success"> | null;
  hasPush: boolean;
  ghConfigured: boolean | null;
  hasGithub: boolean;
}

const cancel = (disabled = false): FooterButton => ({ action: "cancel", label: "Cancel", variant: "outline", disabled });

/** The footer's buttons for the wizard's state; empty when no row fits. */
export function footerButtons(s: FooterState): FooterButton[] {
  switch (s.step) {
    case "select":
      return s.hasPreview ? [{ action: "start", label: "Start Release", disabled: !s.canStart }] : [];
    case "preflight": {
      const p = s.preflight;
      if (!p || s.busy) return [];
      if (s.buildTestRan) {
        if (preflightPassed(p)) return [{ action: "continue-bump", label: "Continue to Version Bump" }];
        // The commands left the tree changed: those changes would ride into the release commit.
        if (p.clean.status === "fail") {
          return [
            { action: "cancel-release", label: "Cancel Release", variant: "outline" },
            { action: "check-clean", label: "Check Again" },
          ];
        }
        if (p.build.status === "fail" || p.tests.status === "fail") {
          return [cancel(), { action: "proceed-anyway", label: "Proceed Anyway", variant: "warning" }];
        }
        return [{ action: "cancel-release", label: "Cancel Release", variant: "outline" }];
      }
      if (p.clean.status === "pass") return [{ action: "skip-to-bump", label: "Skip to Version Bump" }];
      // A failed branch or clean check: nothing can go on, the release can only be cancelled.
      if (p.branch.status === "fail" || p.clean.status === "fail") {
        return [{ action: "cancel-release", label: "Cancel Release", variant: "outline" }];
      }
      return [];
    }
    case "bump":
      if (s.hasBump) return [{ action: "continue-changelog", label: "Continue to Changelog" }];
      return s.busy ? [] : [cancel(), { action: "bump", label: "Bump Version" }];
    case "changelog":
      if (s.hasChangelog) {
        return [
          cancel(s.busy),
          { action: "write-changelog", label: "Write & Continue", disabled: s.busy || s.notes.trim() === "", spinner: s.busy },
        ];
      }
      return s.busy ? [] : [cancel(), { action: "generate", label: "Generate" }];
    case "gitflow":
      if (!s.gitFlow) return [cancel(s.busy), { action: "execute-gitflow", label: "Execute Git Flow", disabled: s.busy, spinner: s.busy }];
      if (s.gitFlow.success) return [{ action: "continue-push", label: "Continue to Push" }];
      return [{ action: "rollback-cancel", label: "Rollback & Cancel", variant: "warning", disabled: s.busy, spinner: s.busy }];
    case "push":
      if (s.hasPush) return [{ action: "continue-github", label: "Continue to GitHub Release" }];
      return s.busy ? [] : [{ action: "skip-push", label: "Skip", variant: "outline" }, { action: "push", label: "Push" }];
    case "github": {
      if (s.hasGithub || s.busy) return [];
      const out: FooterButton[] = [{ action: "skip-github", label: "Skip", variant: "outline" }];
      if (s.ghConfigured === true) out.push({ action: "create-release", label: "Create Release" });
      if (s.ghConfigured === false) out.push({ action: "continue-no-token", label: "Continue" });
      return out;
    }
    case "complete":
      return [{ action: "close", label: "Close" }];
  }
}

export interface RollbackInput {
  currentVersion: string | null | undefined;
  completed: CompletedStep[];
  masterOid: string;
  developOid: string;
  filesModified: string[] | null;
  /** What the bump made: the version, tag and release branch the rollback aims at. */
  bump: { newVersion: string; releaseBranch: string } | null;
  gitFlow: GitFlowResult | null;
  githubCreated: boolean;
}

/**
 * The rollback's arguments. A finish that failed is not a completed step, but what its step
 * log shows as done (merges, the tag) is in the repository: the log goes along so that the
 * rollback undoes it too.
 */
export function rollbackArgs(i: RollbackInput): {
  previousVersion: string;
  version?: string;
  releaseBranch?: string;
  completedSteps: string[];
  masterOid: string;
  developOid: string;
  filesModified?: string[];
  githubReleaseCreated?: boolean;
  gitFlowSteps?: GitFlowStep[];
} {
  const args: ReturnType<typeof rollbackArgs> = {
    previousVersion: i.currentVersion ?? "",
    completedSteps: [...i.completed],
    masterOid: i.masterOid,
    developOid: i.developOid,
  };
  // The run's own names, never read again from files the rollback itself changes.
  if (i.bump) {
    args.version = i.bump.newVersion;
    args.releaseBranch = i.bump.releaseBranch;
  }
  if (i.filesModified && i.filesModified.length > 0) args.filesModified = [...i.filesModified];
  if (i.githubCreated) args.githubReleaseCreated = true;
  if (i.gitFlow && !i.gitFlow.success) args.gitFlowSteps = i.gitFlow.steps;
  return args;
}

const GIT_FLOW_STEPS: Record<string, string> = {
  on_branch: "On the release branch",
  stage: "Stage release files",
  commit: "Commit the release",
  checkout_production: "Check out the production branch",
  merge_production: "Merge into the production branch",
  tag: "Create the tag",
  checkout_develop: "Check out the develop branch",
  merge_develop: "Merge into the develop branch",
  cleanup: "Delete the release branch",
};

/** A finish step's name as words; a step a newer core adds still reads as words, not as an identifier. */
export function gitFlowStepLabel(action: string): string {
  if (Object.hasOwn(GIT_FLOW_STEPS, action)) return GIT_FLOW_STEPS[action];
  const words = action.replace(/_+/g, " ").trim();
  return words === "" ? action : words.charAt(0).toUpperCase() + words.slice(1);
}

const PROJECT_KINDS: Record<string, string> = {
  npm: "Node.js (npm)",
  yarn: "Node.js (Yarn)",
  pnpm: "Node.js (pnpm)",
  rust: "Rust",
  php: "PHP",
  make: "Makefile",
};

/** The detected project kind as a reader names it; null when nothing was recognised. */
export function projectKindName(projectType: string): string | null {
  if (projectType === "" || projectType === "unknown") return null;
  return PROJECT_KINDS[projectType] ?? projectType;
}

/** The note shown when the project has neither build nor test commands. */
export function noCommandsText(projectType: string): string {
  const kind = projectKindName(projectType);
  return `No build or test commands detected for this ${kind ? `${kind} project` : "project"}. You can configure them in Settings.`;
}

/** The "Release Unavailable" text: after a "korvane failed:" marker only the first line of the rest. */
export function unavailableText(error: string): string {
  const marker = "korvane failed:";
  const at = error.indexOf(marker);
  if (at < 0) return error;
  const rest = error.slice(at + marker.length).replace(/^\s+/, "");
  return rest.split("\n")[0] ?? "";
}

/** The first-release cards show fixed versions; every command still uses the preview's entry. */
export const BUMP_CARDS: Record<BumpType, { normal: [string, string]; first: [string, string, string] }> = {
  patch: { normal: ["Patch", "Bug fixes, no API changes"], first: ["Pre-release", "Experimental, early development", "0.0.1"] },
  minor: { normal: ["Minor", "New features, backward compatible"], first: ["Development", "Initial feature set, unstable API", "0.1.0"] },
  major: { normal: ["Major", "Breaking changes"], first: ["Stable", "Production-ready first release", "1.0.0"] },
};

/**
 * The rollback's lines the user must read: what it could not undo, kept on purpose, or left
 * on the remote. The rollback answers these as its log, not as a failure.
 */
export function rollbackNotes(log: string): string[] {
  return log
    .split("\n")
    .filter((line) => /^(Failed|Did not|Partly|Kept|Warning)\b/.test(line) || /, kept /.test(line));
}

/** Where a project command list came from, as `release_detect_commands` says. */
export type CommandSource = "repository" | "settings" | "detected";

export interface CommandOrigins {
  build: CommandSource;
  test: CommandSource;
  /** The repository's own settings file, when a list came from it. */
  file: string;
}

export const DETECTED_ORIGINS: CommandOrigins = { build: "detected", test: "detected", file: "" };

/** The user's answer per command text for one repository: run it, or never unasked. */
export type ConsentMap = Record<string, "allow" | "deny">;

export const consentKey = (repoPath: string) => `korvane:releaseCommandConsent:${repoPath}`;

/** The stored answers; anything unreadable is no answer. */
export function parseConsent(text: string | null): ConsentMap {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
    const out: ConsentMap = {};
    for (const [command, answer] of Object.entries(value)) {
      if (answer === "allow" || answer === "deny") out[command] = answer;
    }
    return out;
  } catch {
    return {};
  }
}

/** Whether the command of this kind comes from the repository's own settings file. */
export function fromRepository(kind: CommandKind, origins: CommandOrigins): boolean {
  return (kind === "build" && origins.build === "repository") || (kind === "test" && origins.test === "repository");
}

/**
 * The repository's own commands among `planned` that the user has not answered for yet, in
 * run order and each once: these are asked about before anything runs.
 */
export function unansweredCommands(planned: { kind: CommandKind; command: string }[], origins: CommandOrigins, consent: ConsentMap): string[] {
  const out: string[] = [];
  for (const { kind, command } of planned) {
    if (!fromRepository(kind, origins) || consent[command] !== undefined || out.includes(command)) continue;
    out.push(command);
  }
  return out;
}

/** The text a command the user chose not to run shows as its output. */
export const notRunText = (file: string) =>
  `Not run: this command comes from ${file || "the repository's settings file"} and you chose not to run it. Use retry to be asked again.`;

/** What the wizard says of a release finish it finds stopped part-way, and what each choice does. */
export interface UnfinishedText {
  title: string;
  found: string;
  finish: string;
  rollback: string;
}

const listed = (parts: string[]) => (parts.length < 2 ? parts.join("") : `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`);
const files = (n: number) => (n === 1 ? "1 file" : `${n} files`);
const shortId = (oid: string) => oid.slice(0, 7);

export function unfinishedText(u: UnfinishedRelease): UnfinishedText {
  const { production: p, develop: d, releaseBranch: rb, tag } = u;
  const merging = (into: string) =>
    u.conflicts.length > 0
      ? `the merge of ${rb} into ${into} is still in progress, with conflicts in ${files(u.conflicts.length)}`
      : `the merge of ${rb} into ${into} is still in progress, its conflicts resolved but not committed`;
  const found: Record<UnfinishedRelease["state"], string> = {
    not_committed: `The finish of ${rb} stopped before its release commit: the release files are not committed yet.`,
    not_merged: `The finish of ${rb} stopped after the release commit: ${p} does not hold the release yet.`,
    merging_production: `The finish stopped while merging into ${p}: ${merging(p)}.`,
    not_tagged: `${p} holds the release merge of ${rb}, but the finish stopped before tagging it ${tag}.`,
    develop_not_merged: `${p} holds the release, tagged ${tag}, but ${rb} was not merged back into ${d}.`,
    merging_develop: `${p} holds the release, tagged ${tag}; ${merging(d)}.`,
    branch_not_deleted: `The release is merged into ${p} and ${d} and tagged ${tag}, but ${rb} was not deleted.`,
  };
  const commitRelease = "commit the release files";
  const intoProduction = `merge ${rb} into ${p}`;
  const tagIt = `tag ${tag}`;
  const intoDevelop = `merge ${rb} back into ${d}`;
  const cleanUp = `delete ${rb}`;
  const remaining: Record<UnfinishedRelease["state"], string[]> = {
    not_committed: [commitRelease, intoProduction, tagIt, intoDevelop, cleanUp],
    not_merged: [intoProduction, tagIt, intoDevelop, cleanUp],
    merging_production: [`commit the merge into ${p}`, tagIt, intoDevelop, cleanUp],
    not_tagged: [`tag the release merge ${tag}`, intoDevelop, cleanUp],
    develop_not_merged: [intoDevelop, cleanUp],
    merging_develop: [`commit the merge into ${d}`, cleanUp],
    branch_not_deleted: [cleanUp],
  };
  const inProduction = ["not_tagged", "develop_not_merged", "merging_develop", "branch_not_deleted"].includes(u.state);
  const tagged = ["develop_not_merged", "merging_develop", "branch_not_deleted"].includes(u.state);
  const undo: string[] = [];
  if (u.state === "merging_production" || u.state === "merging_develop") undo.push("abort the merge");
  if (tagged) undo.push(`delete ${tag}`);
  if (inProduction && u.masterOidBefore) undo.push(`reset ${p} to ${shortId(u.masterOidBefore)}`);
  if (u.state === "branch_not_deleted" && u.developOidBefore) undo.push(`reset ${d} to ${shortId(u.developOidBefore)}`);
  undo.push(`delete ${rb} with the release's changes`, `check out ${d}`);
  return {
    title: `Unfinished release v${u.version}`,
    found: found[u.state] + (u.recorded ? "" : " (Read from the branches: the finish left no record.)"),
    finish: `Finish: ${listed(remaining[u.state])}, as the finish would have. Nothing is pushed.`,
    rollback: `Roll back: ${listed(undo)}, as before the release started.`,
  };
}

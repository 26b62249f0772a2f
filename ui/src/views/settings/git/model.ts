// The rules of the Git settings, apart from their rendering: which scope an identity edit
// writes, what the SSH key generator sends, the git-flow initialisation form, LFS patterns
// and thresholds, the repository entries shown, and the tool binaries' badges.

import type {
  ConfigDetail,
  GitflowDetection,
  GitIdentity,
  IdentitySource,
  ResolvedBinaries,
  ResolvedBinary,
  SshKey,
} from "@/lib/types";

export type Tone = "green" | "blue" | "amber" | "grey" | "red";

// ---- identity ------------------------------------------------------------------------------

export type IdentityField = "name" | "email";
export type IdentityScope = "global" | "repo";

export const IDENTITY_LABELS: Record<IdentityField, string> = { name: "Name", email: "Email" };

export function identitySourceBadge(source: IdentitySource): { label: string; tone: Tone } {
  switch (source) {
    case "repo":
      return { label: "repo", tone: "green" };
    case "global":
      return { label: "global", tone: "blue" };
    case "env":
      return { label: "env", tone: "amber" };
    default:
      return { label: "not set", tone: "grey" };
  }
}

export function identitySource(identity: GitIdentity, field: IdentityField): IdentitySource {
  return field === "name" ? identity.nameSource : identity.emailSource;
}

/**
 * The scope a new edit starts in: the repository's when the value comes from there or a
 * repository is open (a first edit then changes this repository only), else the global one.
 */
export function initialIdentityScope(source: IdentitySource, hasRepo: boolean): IdentityScope {
  return source === "repo" || hasRepo ? "repo" : "global";
}

/** The arguments of a save: only the edited field, the text as typed, the path for "repo". */
export function identitySaveArgs(
  field: IdentityField,
  text: string,
  scope: IdentityScope,
  repoPath: string | null,
): { repoPath: string | null; scope: IdentityScope; name?: string; email?: string } {
  return { repoPath: scope === "repo" ? repoPath : null, scope, [field]: text };
}

// ---- SSH keys ------------------------------------------------------------------------------

export type SshKeyType = "ed25519" | "rsa";

export interface GeneratorForm {
  keyType: SshKeyType;
  email: string;
  passphrase: string;
  filename: string;
}

/** Why a typed key file name cannot be used, or null: a plain name inside ~/.ssh only. */
export function keyFilenameProblem(filename: string): string | null {
  const name = filename.trim();
  if (name === "") return null;
  if (name === "." || name === ".." || name.includes("/") || name.includes("\0")) {
    return "A plain file name inside ~/.ssh";
  }
  return null;
}

export type GenerateRequest =
  | { ok: true; args: { keyType: SshKeyType; email: string; passphrase: string | null; filename: string | null; addToAgent: true } }
  | { ok: false; error: string };

/** What "Generate" sends, or why it cannot: the passphrase as typed (never trimmed), null when empty. */
export function generateRequest(form: GeneratorForm): GenerateRequest {
  const email = form.email.trim();
  if (email === "") return { ok: false, error: "Email is required" };
  const problem = keyFilenameProblem(form.filename);
  if (problem) return { ok: false, error: problem };
  const filename = form.filename.trim();
  return {
    ok: true,
    args: {
      keyType: form.keyType,
      email,
      passphrase: form.passphrase === "" ? null : form.passphrase,
      filename: filename === "" ? null : filename,
      addToAgent: true,
    },
  };
}

/** The result panel's sentence about where the new key went. */
export function generatedKeyText(key: Pick<SshKey, "path" | "inAgent">): string {
  return `Saved to ${key.path}${key.inAgent ? " and added to SSH agent" : ""}.`;
}

/** The title a key gets on the GitHub account. */
export function githubKeyTitle(key: Pick<SshKey, "filename">): string {
  return `Korvane (${key.filename})`;
}

/** A key known only to the agent has no file (the core sends an empty path). */
export function keyPath(key: Pick<SshKey, "path">): string | null {
  return key.path ? key.path : null;
}

// ---- git-flow ------------------------------------------------------------------------------

export const GITFLOW_DEFAULTS = {
  productionBranch: "main",
  developBranch: "develop",
  feature: "feature/",
  hotfix: "hotfix/",
  bugfix: "bugfix/",
  release: "release/",
  support: "support/",
} as const;

export const PREFIX_KINDS = ["feature", "hotfix", "bugfix", "release", "support"] as const;
export type PrefixKind = (typeof PREFIX_KINDS)[number];

export const PREFIX_LABELS: Record<PrefixKind, string> = {
  feature: "Feature",
  hotfix: "Hotfix",
  bugfix: "Bugfix",
  release: "Release",
  support: "Support",
};

export const GITFLOW_CONFIG_KEYS: Record<"productionBranch" | "developBranch" | PrefixKind, string> = {
  productionBranch: "gitflowProductionBranch",
  developBranch: "gitflowDevelopBranch",
  feature: "gitflowFeaturePrefix",
  hotfix: "gitflowHotfixPrefix",
  bugfix: "gitflowBugfixPrefix",
  release: "gitflowReleasePrefix",
  support: "gitflowSupportPrefix",
};

export interface GitflowForm {
  productionBranch: string;
  developBranch: string;
  prefixes: Record<PrefixKind, string>;
  createDevelop: boolean;
}

/** The dialog's fields as it opens: the detected values, each empty one replaced by its default. */
export function gitflowForm(detected: GitflowDetection | null): GitflowForm {
  const pick = (value: string | undefined, fallback: string) => (detected?.detected && value ? value : fallback);
  const prefixes = {} as Record<PrefixKind, string>;
  for (const kind of PREFIX_KINDS) prefixes[kind] = pick(detected?.prefixes[kind], GITFLOW_DEFAULTS[kind]);
  return {
    productionBranch: pick(detected?.productionBranch, GITFLOW_DEFAULTS.productionBranch),
    developBranch: pick(detected?.developBranch, GITFLOW_DEFAULTS.developBranch),
    prefixes,
    createDevelop: false,
  };
}

/** A prefix ends with "/" and names something before it. */
export function prefixValid(prefix: string): boolean {
  return prefix.endsWith("/") && prefix.length > 1;
}

export function canInitializeGitflow(form: GitflowForm, busy: boolean): boolean {
  return (
    !busy &&
    form.productionBranch.trim() !== "" &&
    form.developBranch.trim() !== "" &&
    PREFIX_KINDS.every((kind) => prefixValid(form.prefixes[kind]))
  );
}

export function initGitflowArgs(repoPath: string, form: GitflowForm) {
  return {
    repoPath,
    developBranch: form.developBranch.trim(),
    productionBranch: form.productionBranch.trim(),
    featurePrefix: form.prefixes.feature,
    hotfixPrefix: form.prefixes.hotfix,
    bugfixPrefix: form.prefixes.bugfix,
    releasePrefix: form.prefixes.release,
    supportPrefix: form.prefixes.support,
    createDevelop: form.createDevelop,
  };
}

export function gitflowStatusBadge(detection: GitflowDetection | null): { label: string; tone: Tone } {
  if (detection?.detected && detection.source === "config") return { label: "Configured", tone: "blue" };
  if (detection?.detected && detection.source === "auto") return { label: "Auto-detected", tone: "amber" };
  return { label: "Not detected", tone: "grey" };
}

export const GITFLOW_MODES = [
  { value: "auto", label: "Auto" },
  { value: "enabled", label: "Enabled" },
  { value: "disabled", label: "Disabled" },
] as const;

/** The effective `gitflowMode`, "auto" when unset. */
export function gitflowMode(entries: readonly ConfigDetail[] | null): string {
  const value = entries ? effectiveText(entries, "gitflowMode") : null;
  return value ? value : "auto";
}

// ---- configuration entries -----------------------------------------------------------------

/** The effective value of `key` as text; null when unset. */
export function effectiveText(entries: readonly ConfigDetail[], key: string): string | null {
  const entry = entries.find((e) => e.key === key);
  if (!entry || entry.effectiveValue === null || entry.effectiveValue === undefined) return null;
  const value = entry.effectiveValue;
  return typeof value === "string" ? value : JSON.stringify(value);
}

// Keys other cards and tabs own: credentials, AI, release commands, prompts, the fetch
// interval, and the git-flow and LFS keys that their own cards edit.
const NOT_REPOSITORY_KEYS = new Set([
  "anthropicModel",
  "anthropicMergeModel",
  "buildCommand",
  "testCommand",
  "commitSystemPrompt",
  "prSystemPrompt",
  "releaseSystemPrompt",
  "autoFetchInterval",
]);

/** The entries of the "Repository" card, in the core's key order. */
export function repositoryEntries(entries: readonly ConfigDetail[]): ConfigDetail[] {
  return entries.filter(
    (e) => !e.isCredential && !NOT_REPOSITORY_KEYS.has(e.key) && !e.key.startsWith("gitflow") && !e.key.startsWith("lfs"),
  );
}

// ---- LFS -----------------------------------------------------------------------------------

// Shared with the LFS panel and the toolbar: every field that tracks patterns reads them alike.
export { splitLfsPatterns } from "@/views/lfs/model";

export const SIZE_THRESHOLDS = [
  { value: "1", label: "1 MB" },
  { value: "5", label: "5 MB" },
  { value: "10", label: "10 MB" },
  { value: "25", label: "25 MB" },
  { value: "50", label: "50 MB" },
  { value: "100", label: "100 MB" },
] as const;

/** A chosen threshold in whole megabytes; null for anything that is not a number of at least 1. */
export function parseThreshold(value: string): number | null {
  const n = Number.parseInt(value, 10);
  return Number.isFinite(n) && n >= 1 ? n : null;
}

export interface LfsSettings {
  guard: boolean;
  threshold: string;
  extensions: string;
}

export function lfsSettings(entries: readonly ConfigDetail[]): LfsSettings {
  const threshold = effectiveText(entries, "lfsSuggestThreshold");
  const extensions = effectiveText(entries, "lfsCustomExtensions");
  return {
    guard: effectiveText(entries, "lfsCommitGuardEnabled") !== "false",
    threshold: threshold ? threshold : "5",
    extensions: extensions ?? "",
  };
}

/** The repository counts as set up for LFS once it tracks a pattern or holds a tracked file. */
export function lfsInitialized(info: { trackedPatterns: string[]; totalTrackedFiles: number }): boolean {
  return info.trackedPatterns.length > 0 || info.totalTrackedFiles > 0;
}

// ---- tool binaries -------------------------------------------------------------------------

export const TOOLS = [
  { kind: "git", name: "git", field: "git" },
  { kind: "git_flow", name: "git-flow", field: "gitFlow" },
  { kind: "git_lfs", name: "git-lfs", field: "gitLfs" },
] as const satisfies readonly { kind: string; name: string; field: keyof ResolvedBinaries }[];

export function binarySourceBadge(binary: Pick<ResolvedBinary, "source" | "meetsMin">): { label: string; tone: Tone } {
  switch (binary.source) {
    case "not_found":
      return { label: "Not found", tone: "red" };
    case "override":
      return { label: "Override", tone: "amber" };
    case "bundled":
      return { label: "Bundled", tone: "blue" };
    default:
      return binary.meetsMin ? { label: "System", tone: "green" } : { label: "System (below min)", tone: "amber" };
  }
}

export function preferenceToast(preference: string): string {
  return preference === "auto" ? "Using bundled binaries by default" : "Using system binaries by default";
}

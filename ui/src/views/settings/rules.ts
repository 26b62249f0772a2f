// What the settings rows show and which file a change goes to, apart from React so that the
// rules can be checked on their own.

import type { ConfigDetail } from "@/lib/types";

export type Scope = "repo" | "global";
/** "environment": no file sets the key and the program takes it from an environment variable. */
export type Source = "default" | "global" | "repo" | "environment";

export const SETTINGS_TABS = [
  { id: "general", label: "General", colour: "text-purple-500" },
  { id: "git", label: "Git", colour: "text-green-500" },
  { id: "ai", label: "AI & Credentials", colour: "text-blue-500" },
  { id: "release", label: "Release", colour: "text-orange-500" },
  { id: "developer", label: "Developer", colour: "text-red-500" },
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]["id"];

/** The tab a request names, or "general" for none or one this view does not have. */
export function settingsTabOf(requested: unknown): SettingsTabId {
  return SETTINGS_TABS.find((tab) => tab.id === requested)?.id ?? "general";
}

interface KeyInfo {
  label: string;
  description?: string;
  /**
   * What the program uses while no file holds a value, as a row shows it: a value, or a few
   * words where the program works it out (a remote's default branch, the project's commands).
   */
  builtIn?: string;
}

const STASHES_DESCRIPTION =
  "When on, each stash appears as an unmerged branch tip with an archive icon. When off, stashes are only available from the sidebar.";

/** Every key the core knows, in its order. */
const KEYS: Record<string, KeyInfo> = {
  protectedBranches: { label: "Protected Branches", description: "Branches that are never pruned or deleted.", builtIn: "main, master, develop" },
  defaultRemote: { label: "Default Remote", description: "The remote used for push, pull, and fetch operations.", builtIn: "origin" },
  prBaseBranch: { label: "PR Base Branch", description: "Default base branch for pull requests.", builtIn: "The remote's default branch" },
  autoFetchInterval: {
    label: "Auto-Fetch Interval",
    description: "How often to automatically fetch from the remote to check for updates.",
    builtIn: "5",
  },
  anthropicModel: { label: "AI Model", description: "Claude model used for commit messages, PRs, and changelogs.", builtIn: "claude-haiku-4-5" },
  anthropicMergeModel: {
    label: "Merge AI Model",
    description: "Claude model used for AI merge conflict resolution. Falls back to AI Model if not set.",
    builtIn: "Same as AI Model",
  },
  // Unset, the core reads these from the environment, so the row says where else a key can come from.
  anthropicApiKey: {
    label: "Anthropic API Key",
    description: "API key for Claude AI-powered features.",
    builtIn: "Not set — optional for AI features, or set ANTHROPIC_API_KEY",
  },
  githubAccessToken: {
    label: "GitHub Access Token",
    description: "Personal access token for GitHub API.",
    builtIn: "Not set — optional for PR features, or set GITHUB_TOKEN",
  },
  bitbucketToken: { label: "Bitbucket Token", description: "Token for Bitbucket API access." },
  buildCommand: {
    label: "Build Commands",
    description: "Commands to run during release preflight build step.",
    builtIn: "Detected from the project type",
  },
  testCommand: {
    label: "Test Commands",
    description: "Commands to run during release preflight test step.",
    builtIn: "Detected from the project type",
  },
  defaultCloneDirectory: {
    label: "Default Clone Directory",
    description: "Default destination folder for clone operations.",
    builtIn: "None — the clone dialog starts at the last folder used",
  },
  preferredCloneProtocol: { label: "Clone Protocol", description: "Protocol for cloning repositories (https or ssh).", builtIn: "https" },
  commitSystemPrompt: { label: "Commit System Prompt", builtIn: "Built-in prompt" },
  prSystemPrompt: { label: "PR System Prompt", builtIn: "Built-in prompt" },
  releaseSystemPrompt: { label: "Release System Prompt", builtIn: "Built-in prompt" },
  gitflowMode: { label: "Gitflow Mode", builtIn: "auto" },
  gitflowDevelopBranch: { label: "Gitflow Development Branch", builtIn: "Detected from the repository" },
  gitflowProductionBranch: { label: "Gitflow Production Branch", builtIn: "Detected from the repository" },
  gitflowFeaturePrefix: { label: "Gitflow Feature Prefix", builtIn: "Detected from the repository" },
  gitflowHotfixPrefix: { label: "Gitflow Hotfix Prefix", builtIn: "Detected from the repository" },
  gitflowBugfixPrefix: { label: "Gitflow Bugfix Prefix", builtIn: "Detected from the repository" },
  gitflowReleasePrefix: { label: "Gitflow Release Prefix", builtIn: "Detected from the repository" },
  gitflowSupportPrefix: { label: "Gitflow Support Prefix", builtIn: "Detected from the repository" },
  lfsSuggestThreshold: { label: "LFS Size Threshold (MB)", description: "Suggest LFS for binary files larger than this.", builtIn: "5" },
  lfsCommitGuardEnabled: { label: "LFS Commit Guard", description: "Suggest LFS tracking for large binary files.", builtIn: "true" },
  lfsCustomExtensions: { label: "LFS Extensions" },
  showStashesInGraph: { label: "Show stashes in commit graph", description: STASHES_DESCRIPTION, builtIn: "true" },
};

/** The keys this page has words for, in the core's order. */
export const KNOWN_KEYS: readonly string[] = Object.keys(KEYS);

/**
 * A key's name as words: a key this page does not know yet (a newer core) still reads as a
 * label, never as a camelCase identifier.
 */
export function humanizeKey(key: string): string {
  const words = key
    .replace(/([a-z0-9])([A-Z])/g, "$1 $2")
    .replace(/([A-Z]+)([A-Z][a-z])/g, "$1 $2")
    .replace(/[_-]+/g, " ")
    .trim();
  return words === "" ? key : words.charAt(0).toUpperCase() + words.slice(1);
}

export function keyLabel(key: string): string {
  return KEYS[key]?.label ?? humanizeKey(key);
}

export function keyDescription(key: string): string | null {
  return KEYS[key]?.description ?? null;
}

/** What the program uses for `key` while no file sets it, as text; null when it uses nothing. */
export function builtInText(key: string): string | null {
  return KEYS[key]?.builtIn ?? null;
}

export const AI_MODELS = [
  { value: "claude-haiku-4-5", label: "Haiku 4.5 (fast, affordable)" },
  { value: "claude-sonnet-4-5", label: "Sonnet 4.5 (balanced)" },
  { value: "claude-sonnet-4-6", label: "Sonnet 4.6 (balanced, latest)" },
  { value: "claude-opus-4-5", label: "Opus 4.5 (powerful)" },
  { value: "claude-opus-4-6", label: "Opus 4.6 (most capable, latest)" },
] as const;

export const CLONE_PROTOCOLS = [
  { value: "https", label: "HTTPS" },
  { value: "ssh", label: "SSH" },
] as const;

export const FETCH_INTERVALS = [
  { value: "0", label: "Never (manual only)" },
  { value: "1", label: "Every 1 minute" },
  { value: "5", label: "Every 5 minutes" },
  { value: "10", label: "Every 10 minutes" },
  { value: "30", label: "Every 30 minutes" },
] as const;

/** The options a key is chosen from, or null for a key edited as free text. */
export function choicesOf(key: string): readonly { value: string; label: string }[] | null {
  if (key === "anthropicModel" || key === "anthropicMergeModel") return AI_MODELS;
  if (key === "preferredCloneProtocol") return CLONE_PROTOCOLS;
  if (key === "autoFetchInterval") return FETCH_INTERVALS;
  return null;
}

/** The interval as the Fetching card shows it: its option's label, else "{value} min". */
export function fetchIntervalLabel(value: string): string {
  return FETCH_INTERVALS.find((o) => o.value === value)?.label ?? `${value} min`;
}

// ---- scopes ----------------------------------------------------------------------------------

function present(value: unknown): boolean {
  return value !== null && value !== undefined;
}

export function sourceOf(entry: Pick<ConfigDetail, "effectiveSource">): Source {
  const s = entry.effectiveSource;
  return s === "repo" || s === "global" || s === "environment" ? s : "default";
}

/**
 * Where a value from the environment comes from, for the line under it; null for a value of a
 * file or none. A file's value would take its place, so the row offers to set one.
 */
export function environmentNote(entry: Pick<ConfigDetail, "effectiveSource" | "environmentVariable">): string | null {
  if (sourceOf(entry) !== "environment") return null;
  const variable = entry.environmentVariable ?? "an environment variable";
  return `From ${variable} in the environment. A value set here takes its place.`;
}

/**
 * Whether the row may ask for the plain value: a stored credential only. A value from the
 * environment is never sent to the page, so there is nothing to show.
 */
export function canReveal(entry: Pick<ConfigDetail, "effectiveSource" | "effectiveValue" | "isCredential">): boolean {
  const value = entry.effectiveValue;
  const stored = sourceOf(entry) === "global" || sourceOf(entry) === "repo";
  return entry.isCredential && stored && value !== null && value !== undefined && value !== "";
}

/**
 * The layer that supplies a key's value when the layers alone are known: the repository's
 * value before the global one before the built-in default. A layer holding null holds nothing.
 */
export function resolveLayers(layers: { default: unknown; global: unknown; repo: unknown }): {
  value: unknown;
  source: Source;
} {
  if (present(layers.repo)) return { value: layers.repo, source: "repo" };
  if (present(layers.global)) return { value: layers.global, source: "global" };
  return { value: present(layers.default) ? layers.default : null, source: "default" };
}

export type RowAction =
  | { kind: "clear"; scope: Scope; label: "Clear repo override" | "Remove credential" }
  | { kind: "edit"; scope: Scope; label: "Edit" | "Override locally" | "Set for this repo" | "Set globally" };

/**
 * The buttons of an entry row and the scope each one acts on. Editing starts in the scope of
 * the layer the value comes from; a global value can be overridden in the repository; a value
 * that only has its default can be set in either file.
 */
export function rowActions(entry: Pick<ConfigDetail, "effectiveSource" | "isCredential">): RowAction[] {
  const source = sourceOf(entry);
  const actions: RowAction[] = [];
  if (source === "repo") actions.push({ kind: "clear", scope: "repo", label: "Clear repo override" });
  if (source === "global" && entry.isCredential) actions.push({ kind: "clear", scope: "global", label: "Remove credential" });
  if (source === "repo" || source === "global") actions.push({ kind: "edit", scope: source, label: "Edit" });
  if (source === "global") actions.push({ kind: "edit", scope: "repo", label: "Override locally" });
  if (source === "default" || source === "environment") {
    actions.push({ kind: "edit", scope: "repo", label: "Set for this repo" });
    actions.push({ kind: "edit", scope: "global", label: "Set globally" });
  }
  return actions;
}

/** The `global` argument of a write to `scope`. */
export function writesGlobal(scope: Scope): boolean {
  return scope === "global";
}

// ---- values ----------------------------------------------------------------------------------

/** The text an editor starts with. A credential always starts empty: the stored one is never put back. */
export function initialEditText(entry: Pick<ConfigDetail, "key" | "effectiveSource" | "effectiveValue" | "isCredential">): string {
  const value = entry.effectiveValue;
  const text = typeof value === "string" ? value : present(value) ? String(value) : "";
  if (entry.isCredential) return "";
  if (entry.key === "anthropicModel") return text || "claude-haiku-4-5";
  if (entry.key === "preferredCloneProtocol") return text || "https";
  if (entry.key === "autoFetchInterval") return text || "5";
  return sourceOf(entry) === "default" ? "" : text;
}

/**
 * Whether no layer holds a value, so that the row shows what the program falls back to. An
 * empty list is a value (no protected branches at all), not a missing one.
 */
export function showsBuiltIn(entry: Pick<ConfigDetail, "effectiveValue">): boolean {
  const value = entry.effectiveValue;
  return !present(value) || value === "";
}

/**
 * A value as one line of text. Without a value it is what the program uses instead (the
 * built-in default, or how it decides), and "—" only when it uses nothing.
 */
export function displayValue(entry: Pick<ConfigDetail, "key" | "effectiveValue">, revealed: string | null = null): string {
  if (revealed !== null) return revealed;
  const value = entry.effectiveValue;
  const text = showsBuiltIn(entry) ? builtInText(entry.key) : typeof value === "string" ? value : JSON.stringify(value);
  if (text === null) return "—";
  if (entry.key === "autoFetchInterval") return FETCH_INTERVALS.find((o) => o.value === text)?.label ?? text;
  return text;
}

export function arrayValue(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

/** Whether the stored value of `key` is checked with the service before it is written. */
export function checkedBeforeSaving(key: string): boolean {
  return key === "anthropicApiKey" || key === "githubAccessToken";
}

/**
 * Why `text` cannot be saved as `key`, or null when it can. Blank text is not a message: Save
 * just stays disabled.
 */
export function fieldProblem(key: string, isCredential: boolean, text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  if (isCredential && /\s/.test(trimmed)) return "A token has no spaces or line breaks.";
  if (key === "autoFetchInterval" && !/^\d+$/.test(trimmed)) return "Enter a whole number of minutes.";
  return null;
}

export function canSave(key: string, isCredential: boolean, text: string, busy: boolean): boolean {
  return !busy && text.trim() !== "" && fieldProblem(key, isCredential, text) === null;
}

/** `showStashesInGraph` as a switch: a boolean as it is; any other value on unless it reads "false". */
export function stashesShown(value: unknown): boolean {
  if (typeof value === "boolean") return value;
  if (!present(value)) return true;
  return String(value).toLowerCase() !== "false";
}

/** The age of an error-history entry: "just now", "{n}m ago", "{n}h ago", "{n}d ago". */
export function entryAge(timestamp: string, now: number): string {
  const seconds = Math.round((now - Date.parse(timestamp)) / 1000);
  if (!Number.isFinite(seconds) || seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86_400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86_400)}d ago`;
}

// The rules of the set-up dialogs that need no component: what a typed clone address may be,
// where a clone goes, how its progress reads, and the messages of the destination checks.

/** Where the user's text can point a clone: the transports the core lets `git clone` use. */
const URL_FORMS: readonly RegExp[] = [
  /^https?:\/\/[^/\s]+\/\S+$/i,
  /^ssh:\/\/[^/\s]+\/\S+$/i,
  /^git:\/\/[^/\s]+\/\S+$/i,
  /^file:\/\/\/\S+$/i,
  // [user@]host:path, the form ssh addresses are usually given in.
  /^(?:[^\s@/:]+@)?[A-Za-z0-9][\w.-]*:[^\s/]\S*$/,
];

/**
 * Why `url` cannot be cloned from, before anything is asked of the remote; null when it has
 * a form the clone accepts. The check is of the form only: the remote's answer decides the rest.
 */
export function cloneUrlProblem(url: string): string | null {
  const text = url.trim();
  if (text === "") return null;
  // git would read such a text as an option; the core refuses it as well.
  if (text.startsWith("-")) return 'Invalid repository URL: it must not begin with "-"';
  // A repository on this machine, as git clone takes it (the core passes it after "--").
  // Folder names may hold blanks, so the blank rule below is for addresses only.
  if (text.startsWith("/")) return null;
  if (text.startsWith("~")) return "For a repository on this machine give its full path, beginning with /";
  if (/\s/.test(text)) return "Invalid repository URL: it must not contain spaces";
  // "<helper>::<address>" runs a program of that name; the core's protocol list refuses it.
  if (/^[A-Za-z][\w+.-]*::/.test(text)) return "Invalid repository URL: remote helpers are not allowed";
  if (URL_FORMS.some((form) => form.test(text))) return null;
  return "Invalid repository URL: use https://, http://, ssh://, git://, file://, user@host:path or a full local path";
}

/** The clone's destination: the parent folder, one slash, the folder name. */
export function joinDestination(parent: string, folder: string): string {
  const base = parent.trim().replace(/\/+$/, "");
  return `${base}/${folder.trim()}`;
}

// ---- progress ------------------------------------------------------------------------------

export interface CloneProgress {
  status: "cloning" | "error";
  url: string;
  phase?: string;
  current?: number;
  total?: number;
  percent?: number;
  error?: string;
}

const PHASES: Record<string, string> = {
  enumerating: "Enumerating objects",
  counting: "Counting objects",
  compressing: "Compressing objects",
  receiving: "Receiving objects",
  resolving: "Resolving deltas",
  updating: "Updating files",
  done: "Done",
};

export function phaseLabel(phase: string | undefined): string {
  if (!phase) return "Initializing";
  return PHASES[phase] ?? phase;
}

/** The bar's width in whole percent, 0 to 100; 0 until the clone says. */
export function barPercent(percent: number | undefined): number {
  if (typeof percent !== "number" || !Number.isFinite(percent)) return 0;
  return Math.min(100, Math.max(0, Math.round(percent)));
}

/** The count line: "current / total" when both are known, else the percentage. */
export function progressCount(p: Pick<CloneProgress, "current" | "total" | "percent">, locale?: string): string {
  if (typeof p.current === "number" && typeof p.total === "number" && p.total > 0) {
    const f = new Intl.NumberFormat(locale);
    return `${f.format(p.current)} / ${f.format(p.total)}`;
  }
  // The server still counting: how many so far, before any total is known.
  if (typeof p.current === "number" && p.current > 0 && p.total === 0) return new Intl.NumberFormat(locale).format(p.current);
  return `${barPercent(p.percent)}%`;
}

/**
 * Folds one "clone-progress" payload into the state of the clone it belongs to. A payload of
 * another clone, of no clone, or with fields that are not numbers leaves the state as it is.
 */
export function applyProgress(state: CloneProgress | null, payload: unknown): CloneProgress | null {
  if (!state || state.status !== "cloning") return state;
  if (typeof payload !== "object" || payload === null) return state;
  const p = payload as Record<string, unknown>;
  if (typeof p.url === "string" && !sameAddress(p.url, state.url)) return state;
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
  return {
    ...state,
    phase: typeof p.phase === "string" && p.phase !== "" ? p.phase : state.phase,
    current: num(p.current),
    total: num(p.total),
    percent: num(p.percent) ?? state.percent,
  };
}

// The core sends the address without the user information it may hold ("https://***@host").
function sameAddress(event: string, mine: string): boolean {
  if (event === mine) return true;
  const strip = (u: string) => u.replace(/^([a-z][\w+.-]*:\/\/)[^@/]*@/i, "$1");
  return strip(event) === strip(mine);
}

// ---- the destination checks ----------------------------------------------------------------

export type DestinationStatus = { kind: "checking" } | { kind: "valid" } | { kind: "problem"; message: string };

const CLONE_DESTINATION: Record<string, string> = {
  non_empty: "Directory already exists and is not empty",
  file_exists: "A file already exists at this path",
  parent_not_found: "Parent directory does not exist",
  parent_not_writable: "Parent directory is not writable",
};

export function cloneDestinationStatus(answer: string): DestinationStatus {
  if (answer === "ok") return { kind: "valid" };
  return { kind: "problem", message: CLONE_DESTINATION[answer] ?? "Invalid destination" };
}

const INIT_FOLDER: Record<string, string> = {
  not_found: "Directory does not exist",
  not_directory: "Path is not a directory",
  already_git_repo: "Already a git repository",
  not_writable: "Directory is not writable",
};

export function initFolderMessage(answer: string): string | null {
  if (answer === "ok") return null;
  return INIT_FOLDER[answer] ?? "Invalid path";
}

// ---- arguments -----------------------------------------------------------------------------

export interface AdvancedOptions {
  shallow: boolean;
  depth: string;
  branch: string;
  skipLfs: boolean;
}

export const DEFAULT_ADVANCED: AdvancedOptions = { shallow: false, depth: "50", branch: "", skipLfs: false };

/** The depth as sent: a whole number of at least 1 while shallow (50 when it does not parse), else null. */
export function cloneDepth(options: Pick<AdvancedOptions, "shallow" | "depth">): number | null {
  if (!options.shallow) return null;
  const n = Number.parseInt(options.depth, 10);
  return Number.isFinite(n) && n >= 1 ? n : 50;
}

export function cloneArgs(url: string, destination: string, options: AdvancedOptions) {
  const branch = options.branch.trim();
  return {
    url,
    destination,
    shallow: options.shallow,
    depth: cloneDepth(options),
    branch: branch === "" ? null : branch,
    ...(options.skipLfs ? { skipLfs: true } : {}),
  };
}

export interface LocalRepoForm {
  mode: "new" | "existing";
  parent: string;
  folder: string;
  existing: string;
  initialCommit: boolean;
  readme: boolean;
  gitignoreTemplate: string | null;
  korvanerc: boolean;
  addRemote: boolean;
  remoteUrl: string;
}

export function initArgs(form: LocalRepoForm) {
  const anyFile = form.readme || form.gitignoreTemplate !== null || form.korvanerc;
  const remote = form.remoteUrl.trim();
  return {
    path: form.mode === "new" ? joinDestination(form.parent, form.folder) : form.existing.trim(),
    createDir: form.mode === "new",
    readme: form.readme,
    gitignoreTemplate: form.gitignoreTemplate,
    korvanerc: form.korvanerc,
    initialCommit: form.initialCommit && anyFile,
    remoteUrl: form.addRemote && remote !== "" ? remote : null,
  };
}

/** "{n}m ago" under an hour, "{n}h ago" under a day, "{n}d ago" under 30 days, else "{n}mo ago". */
export function pushedAge(iso: string, now: number = Date.now()): string {
  const then = Date.parse(iso);
  if (!Number.isFinite(then)) return "";
  const minutes = Math.max(0, Math.floor((now - then) / 60_000));
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  return `${Math.floor(days / 30)}mo ago`;
}

// ---- a new repository on GitHub --------------------------------------------------------------

/** The first rule a GitHub repository name breaks; null for an empty or a good name. */
export function repoNameProblem(name: string): string | null {
  if (name === "") return null;
  if (name.length > 100) return "Name must be 100 characters or fewer";
  if (!/^[A-Za-z0-9._-]+$/.test(name)) return "Name can only contain letters, numbers, hyphens, underscores, and dots";
  if (name.startsWith(".")) return "Name cannot start with a dot";
  return null;
}

/** The clone address of owner/name for the protocol, as GitHub spells it. */
export function githubCloneAddress(owner: string, name: string, protocol: "https" | "ssh"): string {
  return protocol === "ssh" ? `git@github.com:${owner}/${name}.git` : `https://github.com/${owner}/${name}.git`;
}

export const DESCRIPTION_LIMIT = 350;

import type { Changelog, GitFlowResult, ProjectCommands, PublishedRelease, ReleasePreview, ReleasePush, UnfinishedRelease, VersionBump, VersionConflicts, VersionFile } from "@/lib/types";
import {
  DETECTED_ORIGINS,
  evaluatePreflight,
  mergeConflicts,
  pendingCommands,
  type BumpType,
  type CheckRecord,
  type CommandOrigins,
  type CommandResult,
  type CompletedStep,
  type ConflictMap,
  type PreflightResult,
  type StepKey,
} from "./wizard";

/** A changed file of the work tree as the commands left it. */
export interface ChangedPath {
  file: string;
  status: string;
}

/** The conflict answers for the preview they were asked for; another preview's are not shown. */
export interface ConflictChecks {
  preview: ReleasePreview | null;
  conflicts: ConflictMap;
  complete: boolean;
}

export const NO_CHECKS: ConflictChecks = { preview: null, conflicts: {}, complete: false };

const PENDING: CheckRecord = { status: "pending" };
/** The checks as a preflight run starts them. */
export const PENDING_CHECKS: PreflightResult = { branch: PENDING, clean: PENDING, build: PENDING, tests: PENDING };

/** Everything the wizard remembers between renders; the preview itself is the data module's. */
export interface WizardState {
  intro: boolean;
  skipIntro: boolean;
  step: StepKey;
  checked: ConflictChecks;
  bumpType: BumpType;
  completed: CompletedStep[];
  busy: boolean;
  error: string | null;
  preflight: PreflightResult | null;
  buildTestRan: boolean;
  projectType: string;
  installCmd: string | null;
  buildCmds: string[];
  testCmds: string[];
  cmdResults: Record<string, CommandResult>;
  origins: CommandOrigins;
  /** The repository's own commands waiting for the user's answer. */
  consentAsk: string[] | null;
  /** What the install, build and test commands left changed in the work tree. */
  changedByCommands: ChangedPath[];
  /** The local branches, to tell whether the develop branch exists; null until read. */
  localBranches: string[] | null;
  creatingDevelop: boolean;
  bumpResult: VersionBump | null;
  versionFiles: VersionFile[];
  changelog: Changelog | null;
  notes: string;
  useAi: boolean;
  gitFlow: GitFlowResult | null;
  masterOid: string;
  developOid: string;
  pushResult: ReleasePush | null;
  ghConfigured: boolean | null;
  githubResult: PublishedRelease | null;
  skippedPush: boolean;
  skippedGithub: boolean;
  details: { title: string; output: string } | null;
  /** What the last rollback could not undo or kept, shown until the next release starts. */
  notesAfterRollback: string[];
  /** A finish this wizard began earlier and that stopped part-way, as found on "select". */
  unfinished: UnfinishedRelease | null;
  /** The last attempt to finish it, shown until the next release starts. */
  resumed: { version: string; result: GitFlowResult } | null;
}

export function initialWizardState(intro: { show: boolean; skip: boolean }): WizardState {
  return {
    intro: intro.show,
    skipIntro: intro.skip,
    step: "select",
    checked: NO_CHECKS,
    bumpType: "patch",
    completed: [],
    busy: false,
    error: null,
    preflight: null,
    buildTestRan: false,
    projectType: "",
    installCmd: null,
    buildCmds: [],
    testCmds: [],
    cmdResults: {},
    origins: DETECTED_ORIGINS,
    consentAsk: null,
    changedByCommands: [],
    localBranches: null,
    creatingDevelop: false,
    bumpResult: null,
    versionFiles: [],
    changelog: null,
    notes: "",
    useAi: true,
    gitFlow: null,
    masterOid: "",
    developOid: "",
    pushResult: null,
    ghConfigured: null,
    githubResult: null,
    skippedPush: false,
    skippedGithub: false,
    details: null,
    notesAfterRollback: [],
    unfinished: null,
    resumed: null,
  };
}

export type WizardAction =
  | { type: "intro"; show: boolean }
  | { type: "skip-intro"; skip: boolean }
  | { type: "conflicts"; preview: ReleasePreview; answer: VersionConflicts }
  | { type: "conflicts-done"; preview: ReleasePreview }
  | { type: "local-branches"; names: string[] | null }
  | { type: "bump-type"; bumpType: BumpType }
  /** What a run made, back to nothing; the choices (AI, notes, skips) stay. */
  | { type: "reset" }
  | { type: "start" }
  /** A step command begins: busy, with the last error gone. */
  | { type: "began" }
  | { type: "busy"; busy: boolean }
  | { type: "error"; error: string | null }
  | { type: "preflight-started" }
  | { type: "preflight"; preflight: PreflightResult }
  | { type: "commands-detected"; detected: ProjectCommands }
  | { type: "command"; key: string; result: CommandResult }
  | { type: "consent-ask"; commands: string[] | null }
  | { type: "changed-by-commands"; paths: ChangedPath[] }
  | { type: "commands-ran" }
  | { type: "evaluate" }
  | { type: "to-bump" }
  | { type: "creating-develop"; creating: boolean }
  | { type: "version-files"; files: VersionFile[] }
  | { type: "bumped"; result: VersionBump }
  | { type: "go"; step: "changelog" | "push" }
  | { type: "changelog"; result: Changelog }
  | { type: "notes"; notes: string }
  | { type: "use-ai"; useAi: boolean }
  | { type: "changelog-written" }
  | { type: "git-flow"; result: GitFlowResult }
  | { type: "pushed"; result: ReleasePush }
  | { type: "to-github"; configured: boolean; skippingPush: boolean }
  | { type: "github-created"; result: PublishedRelease }
  | { type: "github-skipped" }
  | { type: "rolled-back"; notes: string[] }
  | { type: "unfinished"; found: UnfinishedRelease | null }
  | { type: "resumed"; version: string; result: GitFlowResult }
  | { type: "closed" }
  | { type: "details"; details: { title: string; output: string } | null };

const complete = (s: WizardState, name: CompletedStep): CompletedStep[] => [...s.completed, name];

function reset(s: WizardState): WizardState {
  return {
    ...s,
    completed: [],
    preflight: null,
    buildTestRan: false,
    cmdResults: {},
    installCmd: null,
    buildCmds: [],
    testCmds: [],
    bumpResult: null,
    versionFiles: [],
    changelog: null,
    gitFlow: null,
    pushResult: null,
    githubResult: null,
    error: null,
    origins: DETECTED_ORIGINS,
    changedByCommands: [],
  };
}

const forPreview = (c: ConflictChecks, preview: ReleasePreview): ConflictChecks => (c.preview === preview ? c : { ...NO_CHECKS, preview });

/** The conflict checks that belong to `preview`. */
export function conflictChecks(s: WizardState, preview: ReleasePreview | null): ConflictChecks {
  return s.checked.preview === preview ? s.checked : NO_CHECKS;
}

export function wizardReducer(s: WizardState, a: WizardAction): WizardState {
  switch (a.type) {
    case "intro":
      return { ...s, intro: a.show };
    case "skip-intro":
      return { ...s, skipIntro: a.skip };
    case "conflicts": {
      const c = forPreview(s.checked, a.preview);
      return { ...s, checked: { ...c, conflicts: mergeConflicts(c.conflicts, a.answer) } };
    }
    case "conflicts-done":
      return { ...s, checked: { ...forPreview(s.checked, a.preview), complete: true } };
    case "local-branches":
      return { ...s, localBranches: a.names };
    case "bump-type":
      return { ...s, bumpType: a.bumpType };
    case "reset":
      return reset(s);
    case "start":
      return { ...s, notesAfterRollback: [], resumed: null, step: "preflight" };
    case "began":
      return { ...s, busy: true, error: null };
    case "busy":
      return { ...s, busy: a.busy };
    case "error":
      return { ...s, error: a.error };
    case "preflight-started":
      return {
        ...s,
        busy: true,
        error: null,
        buildTestRan: false,
        cmdResults: {},
        buildCmds: [],
        testCmds: [],
        preflight: PENDING_CHECKS,
      };
    case "preflight":
      return { ...s, preflight: a.preflight };
    case "commands-detected": {
      const d = a.detected;
      return {
        ...s,
        projectType: d.projectType,
        installCmd: d.installCmd,
        buildCmds: d.buildCmds,
        testCmds: d.testCmds,
        origins: { build: d.buildSource, test: d.testSource, file: d.sourceFile ?? "" },
        cmdResults: pendingCommands(d.installCmd, d.buildCmds, d.testCmds),
      };
    }
    case "command":
      return { ...s, cmdResults: { ...s.cmdResults, [a.key]: a.result } };
    case "consent-ask":
      return { ...s, consentAsk: a.commands };
    case "changed-by-commands":
      return { ...s, changedByCommands: a.paths };
    case "commands-ran":
      return { ...s, buildTestRan: true };
    case "evaluate": {
      if (!s.preflight) return s;
      const { preflight, passed } = evaluatePreflight(s.preflight, s.cmdResults, s.buildCmds, s.testCmds);
      return { ...s, preflight, completed: passed ? complete(s, "preflight") : s.completed };
    }
    case "to-bump":
      return { ...s, completed: complete(s, "preflight"), step: "bump" };
    case "creating-develop":
      return { ...s, creatingDevelop: a.creating };
    case "version-files":
      return { ...s, versionFiles: a.files };
    case "bumped":
      return { ...s, bumpResult: a.result, completed: complete(s, "bump") };
    case "go":
      return { ...s, step: a.step };
    case "changelog":
      return { ...s, changelog: a.result, notes: a.result.notes };
    case "notes":
      return { ...s, notes: a.notes };
    case "use-ai":
      return { ...s, useAi: a.useAi };
    case "changelog-written":
      return { ...s, completed: complete(s, "changelog"), step: "gitflow" };
    case "git-flow": {
      const r = a.result;
      const next = { ...s, gitFlow: r, masterOid: r.masterOidBefore, developOid: r.developOidBefore };
      return r.success ? { ...next, completed: complete(s, "git_flow") } : next;
    }
    case "pushed":
      return { ...s, pushResult: a.result, completed: complete(s, "push") };
    case "to-github":
      return { ...s, skippedPush: a.skippingPush ? true : s.skippedPush, ghConfigured: a.configured, step: "github" };
    case "github-created":
      return { ...s, githubResult: a.result, completed: complete(s, "github_release"), step: "complete" };
    case "github-skipped":
      return { ...s, skippedGithub: true, step: "complete" };
    case "rolled-back":
      return { ...reset(s), notesAfterRollback: a.notes, step: "select", unfinished: null, resumed: null };
    case "closed":
      return { ...reset(s), step: "select", skippedPush: false, skippedGithub: false };
    case "details":
      return { ...s, details: a.details };
    case "unfinished":
      return { ...s, unfinished: a.found };
    case "resumed":
      return { ...s, resumed: { version: a.version, result: a.result }, unfinished: a.result.success ? null : s.unfinished };
  }
}

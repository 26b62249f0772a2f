import { describe, expect, it } from "vitest";
import type { GitFlowResult, ReleasePreview } from "@/lib/types";
import { rollbackArgs, type CheckRecord, type PreflightResult } from "./wizard";
import { conflictChecks, initialWizardState, NO_CHECKS, PENDING_CHECKS, wizardReducer, type WizardAction, type WizardState } from "./wizardReducer";

const pass: CheckRecord = { status: "pass" };
const fresh = () => initialWizardState({ show: false, skip: false });
const run = (s: WizardState, ...actions: WizardAction[]) => actions.reduce(wizardReducer, s);

const bump = { filesModified: ["VERSION"], newVersion: "1.3.0", previousVersion: "1.2.3", releaseBranch: "release/1.3.0" };
const flow = (success: boolean): GitFlowResult => ({
  developOidBefore: "d0",
  masterOidBefore: "m0",
  steps: [{ action: "merge", detail: "release/1.3.0 into master", status: success ? "done" : "failed" }],
  success,
});
const detected = {
  projectType: "node",
  installCmd: "npm ci",
  buildCmds: ["npm run build"],
  testCmds: ["npm test"],
  buildSource: "repository" as const,
  testSource: "settings" as const,
  sourceFile: ".korvane.json",
};

/** A state in the middle of a run: every result a reset must drop, every choice it must keep. */
function midRun(): WizardState {
  return run(
    fresh(),
    { type: "start" },
    { type: "preflight-started" },
    { type: "commands-detected", detected },
    { type: "changed-by-commands", paths: [{ file: "package-lock.json", status: "M" }] },
    { type: "commands-ran" },
    { type: "bumped", result: bump },
    { type: "version-files", files: [{ file: "VERSION", type: "text" }] },
    { type: "changelog", result: { commitCount: 2, notes: "- fix", source: "ai" } },
    { type: "use-ai", useAi: false },
    { type: "git-flow", result: flow(true) },
    { type: "pushed", result: { pushed: ["master"], remote: "origin" } },
    { type: "to-github", configured: true, skippingPush: true },
    { type: "github-created", result: { created: true, published: true, tag: "v1.3.0", url: "u" } },
    { type: "error", error: "boom" },
  );
}

describe("wizardReducer: the steps' transitions", () => {
  // Each row: the actions from a fresh wizard, then what the state must show.
  const rows: [string, WizardAction[], Partial<WizardState>][] = [
    ["start opens the preflight and drops the last rollback's notes", [{ type: "rolled-back", notes: ["Kept tag"] }, { type: "start" }], { step: "preflight", notesAfterRollback: [] }],
    [
      "a preflight starts busy, with pending checks and no commands",
      [{ type: "commands-detected", detected }, { type: "commands-ran" }, { type: "error", error: "old" }, { type: "preflight-started" }],
      { busy: true, error: null, buildTestRan: false, cmdResults: {}, buildCmds: [], testCmds: [], preflight: PENDING_CHECKS, installCmd: "npm ci" },
    ],
    [
      "detected commands say where they came from and start pending, install first",
      [{ type: "commands-detected", detected }],
      {
        projectType: "node",
        origins: { build: "repository", test: "settings", file: ".korvane.json" },
        cmdResults: {
          "install:npm ci": { command: "npm ci", status: "pending" },
          "build:npm run build": { command: "npm run build", status: "pending" },
          "test:npm test": { command: "npm test", status: "pending" },
        },
      },
    ],
    ["skipping to the bump completes the preflight", [{ type: "to-bump" }], { step: "bump", completed: ["preflight"] }],
    ["a bump keeps its result and completes", [{ type: "bumped", result: bump }], { bumpResult: bump, completed: ["bump"], step: "select" }],
    ["a generated changelog becomes the notes", [{ type: "changelog", result: { commitCount: 3, notes: "- a", source: "raw" } }], { notes: "- a" }],
    ["written notes complete the changelog and open the git flow", [{ type: "changelog-written" }], { step: "gitflow", completed: ["changelog"] }],
    ["a finished git flow completes with the oids before it", [{ type: "git-flow", result: flow(true) }], { masterOid: "m0", developOid: "d0", completed: ["git_flow"] }],
    ["a failed git flow keeps the oids but completes nothing", [{ type: "git-flow", result: flow(false) }], { masterOid: "m0", developOid: "d0", completed: [] }],
    ["a push completes", [{ type: "pushed", result: { pushed: ["master", "tags"], remote: "origin" } }], { completed: ["push"], step: "select" }],
    ["on to GitHub after a push", [{ type: "to-github", configured: false, skippingPush: false }], { step: "github", ghConfigured: false, skippedPush: false }],
    ["on to GitHub skipping the push", [{ type: "to-github", configured: true, skippingPush: true }], { step: "github", ghConfigured: true, skippedPush: true }],
    [
      "checking the token again after a skipped push still says it was skipped",
      [{ type: "to-github", configured: false, skippingPush: true }, { type: "to-github", configured: true, skippingPush: false }],
      { skippedPush: true, ghConfigured: true },
    ],
    [
      "a created GitHub release completes the run",
      [{ type: "github-created", result: { created: true, published: false, tag: "v1", url: "u" } }],
      { step: "complete", completed: ["github_release"] },
    ],
    ["skipping GitHub completes the run", [{ type: "github-skipped" }], { step: "complete", skippedGithub: true, completed: [] }],
    ["a step command begins busy and clears the error", [{ type: "error", error: "x" }, { type: "began" }], { busy: true, error: null }],
    ["a rollback's own busy flag leaves the error", [{ type: "error", error: "x" }, { type: "busy", busy: true }], { busy: true, error: "x" }],
  ];
  it.each(rows)("%s", (_name, actions, expected) => {
    expect(run(fresh(), ...actions)).toMatchObject(expected);
  });

  it("a reset drops what the run made but keeps the choices", () => {
    const s = wizardReducer(midRun(), { type: "reset" });
    expect(s).toMatchObject({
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
      origins: { build: "detected", test: "detected", file: "" },
      changedByCommands: [],
      // Kept: the step, the notes as edited, the AI switch, and the skip marks.
      step: "complete",
      notes: "- fix",
      useAi: false,
      skippedPush: true,
    });
  });

  it("closing after a run starts over on select with the skip marks gone", () => {
    const s = run(midRun(), { type: "github-skipped" }, { type: "closed" });
    expect(s).toMatchObject({ step: "select", completed: [], bumpResult: null, skippedPush: false, skippedGithub: false, notesAfterRollback: [] });
  });

  it("a rollback goes back to select with its notes and nothing of the run", () => {
    const s = wizardReducer(midRun(), { type: "rolled-back", notes: ["Kept tag v1.3.0"] });
    expect(s).toMatchObject({ step: "select", notesAfterRollback: ["Kept tag v1.3.0"], completed: [], gitFlow: null, githubResult: null, error: null });
  });

  it("the completed names reach the rollback in the order the steps ran, a repeated preflight included", () => {
    const results = { "build:b": { command: "b", status: "pass" as const } };
    const s = run(
      fresh(),
      { type: "preflight", preflight: { branch: pass, clean: pass, build: pass, tests: pass } },
      { type: "commands-detected", detected: { ...detected, installCmd: null, buildCmds: ["b"], testCmds: [] } },
      { type: "command", key: "build:b", result: results["build:b"] },
      { type: "evaluate" },
      { type: "to-bump" },
      { type: "bumped", result: bump },
      { type: "changelog-written" },
      { type: "git-flow", result: flow(true) },
      { type: "pushed", result: { pushed: [], remote: "origin" } },
      { type: "github-created", result: { created: true, published: true, tag: "v1.3.0", url: "u" } },
    );
    expect(s.completed).toEqual(["preflight", "preflight", "bump", "changelog", "git_flow", "push", "github_release"]);
    const args = rollbackArgs({
      currentVersion: "1.2.3",
      completed: s.completed,
      masterOid: s.masterOid,
      developOid: s.developOid,
      filesModified: s.bumpResult?.filesModified ?? null,
      bump: s.bumpResult,
      gitFlow: s.gitFlow,
      githubCreated: true,
    });
    expect(args).toMatchObject({ version: "1.3.0", releaseBranch: "release/1.3.0", masterOid: "m0", developOid: "d0" });
  });
});

describe("wizardReducer: commands and their evaluation", () => {
  const withCommands = (checks: Partial<PreflightResult> = {}) =>
    run(
      fresh(),
      { type: "preflight", preflight: { ...PENDING_CHECKS, branch: pass, clean: pass, ...checks } },
      { type: "commands-detected", detected: { ...detected, buildCmds: ["b1", "b2"], testCmds: ["t"] } },
    );

  it("a command's result replaces only its own entry", () => {
    const s = wizardReducer(withCommands(), { type: "command", key: "build:b1", result: { command: "b1", status: "running" } });
    expect(s.cmdResults["build:b1"]).toEqual({ command: "b1", status: "running" });
    expect(s.cmdResults["build:b2"]).toEqual({ command: "b2", status: "pending" });
  });

  const evaluated: [string, Record<string, "pass" | "fail">, { build: string; tests: string; completed: string[] }][] = [
    ["all pass: the preflight is complete", { "build:b1": "pass", "build:b2": "pass", "test:t": "pass" }, { build: "pass", tests: "pass", completed: ["preflight"] }],
    ["one build failed: not complete", { "build:b1": "pass", "build:b2": "fail", "test:t": "pass" }, { build: "fail", tests: "pass", completed: [] }],
    ["a test still pending: not complete", { "build:b1": "pass", "build:b2": "pass" }, { build: "pass", tests: "fail", completed: [] }],
    ["a failed install does not count", { "install:npm ci": "fail", "build:b1": "pass", "build:b2": "pass", "test:t": "pass" }, { build: "pass", tests: "pass", completed: ["preflight"] }],
  ];
  it.each(evaluated)("%s", (_name, statuses, expected) => {
    const actions: WizardAction[] = Object.entries(statuses).map(([key, status]) => ({ type: "command", key, result: { command: key, status } }));
    const s = run(withCommands(), ...actions, { type: "evaluate" });
    expect({ build: s.preflight?.build.status, tests: s.preflight?.tests.status, completed: s.completed }).toEqual(expected);
  });

  it("a dirty tree after the commands keeps the preflight from completing", () => {
    const s = run(
      withCommands({ clean: { status: "fail" } }),
      ...["build:b1", "build:b2", "test:t"].map((key): WizardAction => ({ type: "command", key, result: { command: key, status: "pass" } })),
      { type: "evaluate" },
    );
    expect(s.completed).toEqual([]);
  });

  it("evaluating without checks changes nothing", () => {
    const s = fresh();
    expect(wizardReducer(s, { type: "evaluate" })).toBe(s);
  });
});

describe("wizardReducer: conflict checks belong to their preview", () => {
  const preview = (patch: string): ReleasePreview => ({
    branches: { develop: "develop", production: "master", releasePrefix: "release/" },
    currentVersion: "1.2.3",
    versionSource: "VERSION",
    versions: { patch, minor: "1.3.0", major: "2.0.0" },
  });
  const a = preview("1.2.4");
  const b = preview("1.2.5");

  it("answers add up for one preview, and only its own checks are shown", () => {
    const s = run(
      fresh(),
      { type: "conflicts", preview: a, answer: { "1.2.4": ["local tag"] } },
      { type: "conflicts", preview: a, answer: { "1.2.4": ["remote tag"], unchecked: { "2.0.0": ["no remote"] } } },
      { type: "conflicts-done", preview: a },
    );
    expect(conflictChecks(s, a)).toMatchObject({ conflicts: { "1.2.4": ["local tag", "remote tag"] }, complete: true });
    expect(conflictChecks(s, b)).toBe(NO_CHECKS);
  });

  it("a new preview's answer starts over, without the old preview's conflicts", () => {
    const s = run(
      fresh(),
      { type: "conflicts", preview: a, answer: { "1.2.4": ["local tag"] } },
      { type: "conflicts", preview: b, answer: { "1.3.0": ["release branch"] } },
    );
    expect(conflictChecks(s, b)).toEqual({ preview: b, conflicts: { "1.3.0": ["release branch"] }, complete: false });
    expect(conflictChecks(s, a)).toBe(NO_CHECKS);
  });
});

import { describe, expect, it } from "vitest";
import type { GitFlowResult } from "@/lib/types";
import {
  canStartRelease,
  DETECTED_ORIGINS,
  evaluatePreflight,
  footerButtons,
  gitFlowStepLabel,
  noCommandsText,
  mergeConflicts,
  parseConsent,
  pendingCommands,
  rollbackArgs,
  rollbackNotes,
  unavailableText,
  uncheckedVersions,
  unansweredCommands,
  type CheckRecord,
  type FooterState,
  type PreflightResult,
} from "./wizard";

const pass: CheckRecord = { status: "pass", value: "develop" };
const fail: CheckRecord = { status: "fail", value: "main" };
const pending: CheckRecord = { status: "pending" };
const skipped: CheckRecord = { status: "skipped" };
const checks = (over: Partial<PreflightResult> = {}): PreflightResult => ({ branch: pass, clean: pass, build: pending, tests: pending, ...over });

const base: FooterState = {
  step: "select",
  hasPreview: true,
  canStart: true,
  preflight: null,
  buildTestRan: false,
  busy: false,
  hasBump: false,
  hasChangelog: false,
  notes: "",
  gitFlow: null,
  hasPush: false,
  ghConfigured: null,
  hasGithub: false,
};
const labels = (over: Partial<FooterState>) => footerButtons({ ...base, ...over }).map((b) => (b.disabled ? `${b.label} (off)` : b.label));

describe("version conflicts", () => {
  it("appends each answer's labels whichever arrives first, and ignores versions it could not check", () => {
    const remoteFirst = mergeConflicts({}, { "1.2.4": ["remote tag exists"], unchecked: { "1.3.0": ["offline"] } });
    const both = mergeConflicts(remoteFirst, { "1.2.4": ["local tag exists"] });
    expect(both).toEqual({ "1.2.4": ["remote tag exists", "local tag exists"] });
    expect(uncheckedVersions({ unchecked: { "1.3.0": ["offline"] } })).toEqual({ "1.3.0": ["offline"] });
  });

  it.each([
    ["clean develop, checks done, no labels", {}, true],
    ["another branch", { branch: "main" }, false],
    ["dirty tree", { isClean: false }, false],
    ["checks still running", { conflictChecksComplete: false }, false],
    ["selected version already tagged", { conflicts: { "1.2.4": ["local tag exists"] } }, false],
    ["only another candidate is tagged", { conflicts: { "2.0.0": ["local tag exists"] } }, true],
    ["no preview version", { newVersion: "" }, false],
    ["git-flow's develop branch has another name", { branch: "dev", developBranch: "dev" }, true],
    ["on a branch called develop that git-flow does not start from", { developBranch: "dev" }, false],
    ["detached, with no develop name", { branch: "", developBranch: "" }, false],
  ])("Start Release: %s", (_name, over, expected) => {
    expect(
      canStartRelease({ branch: "develop", developBranch: "develop", isClean: true, conflictChecksComplete: true, conflicts: {}, newVersion: "1.2.4", ...over }),
    ).toBe(expected);
  });
});

describe("preflight evaluation", () => {
  it("needs every build and test command to pass; the install command does not count", () => {
    const results = pendingCommands("npm ci", ["npm run build"], ["npm test", "npm run e2e"]);
    expect(Object.keys(results)).toEqual(["install:npm ci", "build:npm run build", "test:npm test", "test:npm run e2e"]);
    results["install:npm ci"] = { command: "npm ci", status: "fail", output: "x" };
    results["build:npm run build"] = { command: "npm run build", status: "pass" };
    results["test:npm test"] = { command: "npm test", status: "pass" };
    results["test:npm run e2e"] = { command: "npm run e2e", status: "fail", output: "boom" };
    const failed = evaluatePreflight(checks(), results, ["npm run build"], ["npm test", "npm run e2e"]);
    expect(failed.preflight.build.status).toBe("pass");
    expect(failed.preflight.tests.status).toBe("fail");
    expect(failed.passed).toBe(false);
    results["test:npm run e2e"] = { command: "npm run e2e", status: "pass" };
    expect(evaluatePreflight(checks(), results, ["npm run build"], ["npm test", "npm run e2e"]).passed).toBe(true);
  });

  it("an install command alone gives build and tests 'skip', which passes", () => {
    const r = evaluatePreflight(checks(), { "install:npm ci": { command: "npm ci", status: "pass" } }, [], []);
    expect([r.preflight.build.status, r.preflight.tests.status, r.passed]).toEqual(["skip", "skip", true]);
  });

  it("a command that never ran is not a pass, and a failed branch check fails the whole", () => {
    expect(evaluatePreflight(checks(), {}, ["make"], []).preflight.build.status).toBe("fail");
    expect(evaluatePreflight(checks({ branch: fail }), {}, [], []).passed).toBe(false);
  });
});

describe("footer buttons", () => {
  it.each<[string, Partial<FooterState>, string[]]>([
    ["select without preview", { hasPreview: false }, []],
    ["select, start blocked", { canStart: false }, ["Start Release (off)"]],
    ["preflight running", { step: "preflight", preflight: checks(), busy: true }, []],
    ["preflight passed after Run All", { step: "preflight", preflight: checks({ build: pass, tests: { status: "skip" } }), buildTestRan: true }, ["Continue to Version Bump"]],
    ["preflight with a failed test", { step: "preflight", preflight: checks({ build: pass, tests: fail }), buildTestRan: true }, ["Cancel", "Proceed Anyway"]],
    [
      "commands left the tree changed",
      { step: "preflight", preflight: checks({ clean: { status: "fail", value: "1 dirty files" }, build: pass, tests: pass }), buildTestRan: true },
      ["Cancel Release", "Check Again"],
    ],
    ["preflight not run yet", { step: "preflight", preflight: checks() }, ["Skip to Version Bump"]],
    ["branch check failed", { step: "preflight", preflight: checks({ branch: fail, clean: skipped, build: skipped, tests: skipped }) }, ["Cancel Release"]],
    ["clean check failed", { step: "preflight", preflight: checks({ clean: { status: "fail", value: "2 dirty files" }, build: skipped, tests: skipped }) }, ["Cancel Release"]],
    ["bump before", { step: "bump" }, ["Cancel", "Bump Version"]],
    ["bump running", { step: "bump", busy: true }, []],
    ["bump done", { step: "bump", hasBump: true }, ["Continue to Changelog"]],
    ["changelog before", { step: "changelog" }, ["Cancel", "Generate"]],
    ["changelog with blank notes", { step: "changelog", hasChangelog: true, notes: "  \n " }, ["Cancel", "Write & Continue (off)"]],
    ["changelog regenerating", { step: "changelog", hasChangelog: true, notes: "- fix", busy: true }, ["Cancel (off)", "Write & Continue (off)"]],
    ["changelog ready", { step: "changelog", hasChangelog: true, notes: "- fix" }, ["Cancel", "Write & Continue"]],
    ["git flow before", { step: "gitflow" }, ["Cancel", "Execute Git Flow"]],
    ["git flow running", { step: "gitflow", busy: true }, ["Cancel (off)", "Execute Git Flow (off)"]],
    ["git flow done", { step: "gitflow", gitFlow: { success: true } }, ["Continue to Push"]],
    ["git flow failed", { step: "gitflow", gitFlow: { success: false } }, ["Rollback & Cancel"]],
    ["push before", { step: "push" }, ["Skip", "Push"]],
    ["pushed", { step: "push", hasPush: true }, ["Continue to GitHub Release"]],
    ["github with a token", { step: "github", ghConfigured: true }, ["Skip", "Create Release"]],
    ["github without a token", { step: "github", ghConfigured: false }, ["Skip", "Continue"]],
    ["github created", { step: "github", ghConfigured: true, hasGithub: true }, []],
    ["complete", { step: "complete" }, ["Close"]],
  ])("%s", (_name, over, expected) => {
    expect(labels(over)).toEqual(expected);
  });
});

describe("rollback arguments", () => {
  const failedFinish: GitFlowResult = {
    success: false,
    masterOidBefore: "a".repeat(40),
    developOidBefore: "b".repeat(40),
    error: "git failed: conflict",
    steps: [
      { action: "on_branch", detail: "release/1.3.0", status: "done" },
      { action: "merge_production", detail: "Merge release/1.3.0 into main", status: "done" },
      { action: "tag", detail: "v1.3.0", status: "failed", error: "exists" },
    ],
  };

  it("a failed finish sends its step log and saved ids so the rollback undoes what it did", () => {
    const args = rollbackArgs({
      currentVersion: "1.2.0",
      completed: ["preflight", "bump", "changelog"],
      masterOid: failedFinish.masterOidBefore,
      developOid: failedFinish.developOidBefore,
      filesModified: ["package.json"],
      bump: { newVersion: "1.3.0", releaseBranch: "release/1.3.0" },
      gitFlow: failedFinish,
      githubCreated: false,
    });
    expect(args).toEqual({
      previousVersion: "1.2.0",
      version: "1.3.0",
      releaseBranch: "release/1.3.0",
      completedSteps: ["preflight", "bump", "changelog"],
      masterOid: "a".repeat(40),
      developOid: "b".repeat(40),
      filesModified: ["package.json"],
      gitFlowSteps: failedFinish.steps,
    });
  });

  it("a finished release is undone by its step names; before any finish nothing extra goes", () => {
    const done = rollbackArgs({
      currentVersion: "1.2.0",
      completed: ["preflight", "bump", "changelog", "git_flow", "push", "github_release"],
      masterOid: "m",
      developOid: "d",
      filesModified: null,
      bump: null,
      gitFlow: { ...failedFinish, success: true },
      githubCreated: true,
    });
    expect(done.gitFlowSteps).toBeUndefined();
    expect(done.githubReleaseCreated).toBe(true);
    expect(rollbackArgs({ currentVersion: undefined, completed: [], masterOid: "", developOid: "", filesModified: [], bump: null, gitFlow: null, githubCreated: false })).toEqual({
      previousVersion: "",
      completedSteps: [],
      masterOid: "",
      developOid: "",
    });
  });
});

describe("Release Unavailable text", () => {
  it.each([
    ["Unsupported semver version: 1.2", "Unsupported semver version: 1.2"],
    ["korvane failed:   bad version\nstack line", "bad version"],
    ["while reading: korvane failed: one\ntwo", "one"],
  ])("%j", (error, shown) => {
    expect(unavailableText(error)).toBe(shown);
  });
});

describe("rollback notes", () => {
  it("keeps what the user must act on and drops the lines of undone steps", () => {
    const log = [
      "Warning: pushed changes cannot be automatically rolled back",
      "Failed to reset main to abc: git failed: locked",
      "Rolled back the failed git flow (aborted the merge)",
      "Restored CHANGELOG.md",
      "Reverted to develop, kept release/1.3.0: it holds commits of its own",
      "Reverted to develop, deleted release/1.3.0",
    ].join("\n");
    expect(rollbackNotes(log)).toEqual([
      "Warning: pushed changes cannot be automatically rolled back",
      "Failed to reset main to abc: git failed: locked",
      "Reverted to develop, kept release/1.3.0: it holds commits of its own",
    ]);
    expect(rollbackNotes("")).toEqual([]);
  });
});

describe("the repository's own commands", () => {
  const planned = [
    { kind: "install" as const, command: "npm ci" },
    { kind: "build" as const, command: "make all" },
    { kind: "test" as const, command: "make check" },
    { kind: "test" as const, command: "make all" },
  ];

  it.each<[string, Parameters<typeof unansweredCommands>[1], Parameters<typeof unansweredCommands>[2], string[]]>([
    ["detected and settings commands are never asked about", { build: "settings", test: "detected", file: "" }, {}, []],
    ["repository build and test commands are asked about once each, in run order", { build: "repository", test: "repository", file: ".korvanerc" }, {}, ["make all", "make check"]],
    ["an answer is remembered by command text, either way", { build: "repository", test: "repository", file: ".korvanerc" }, { "make all": "allow", "make check": "deny" }, []],
    ["a changed command text is a new question", { build: "repository", test: "detected", file: ".korvanerc" }, { "make": "allow" }, ["make all"]],
  ])("%s", (_name, origins, consent, expected) => {
    expect(unansweredCommands(planned, origins, consent)).toEqual(expected);
  });

  it("reads only well-formed stored answers", () => {
    expect(parseConsent(null)).toEqual({});
    expect(parseConsent("not json")).toEqual({});
    expect(parseConsent("[\"make\"]")).toEqual({});
    expect(parseConsent(JSON.stringify({ a: "allow", b: "deny", c: "maybe", d: 1 }))).toEqual({ a: "allow", b: "deny" });
    expect(unansweredCommands(planned, DETECTED_ORIGINS, {})).toEqual([]);
  });
});

describe("words for the core's names", () => {
  it.each([
    ["on_branch", "On the release branch"],
    ["checkout_production", "Check out the production branch"],
    ["merge_develop", "Merge into the develop branch"],
    ["cleanup", "Delete the release branch"],
    // A step a newer core adds still reads as words.
    ["verify_signature", "Verify signature"],
  ])("the finish step %s reads %j", (action, label) => {
    expect(gitFlowStepLabel(action)).toBe(label);
  });

  it.each([
    ["npm", "No build or test commands detected for this Node.js (npm) project. You can configure them in Settings."],
    ["rust", "No build or test commands detected for this Rust project. You can configure them in Settings."],
    ["unknown", "No build or test commands detected for this project. You can configure them in Settings."],
    ["", "No build or test commands detected for this project. You can configure them in Settings."],
  ])("a %j project without commands reads as a sentence", (kind, text) => {
    expect(noCommandsText(kind)).toBe(text);
  });
});

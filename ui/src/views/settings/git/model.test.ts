import { describe, expect, it } from "vitest";
import type { ConfigDetail, GitflowDetection } from "@/lib/types";
import {
  binarySourceBadge,
  canInitializeGitflow,
  generatedKeyText,
  generateRequest,
  gitflowForm,
  gitflowMode,
  identitySaveArgs,
  initGitflowArgs,
  initialIdentityScope,
  lfsSettings,
  parseThreshold,
  prefixValid,
  repositoryEntries,
  splitLfsPatterns,
} from "./model";

function entry(key: string, effectiveValue: unknown, extra: Partial<ConfigDetail> = {}): ConfigDetail {
  return {
    key,
    type: "string",
    isCredential: false,
    effectiveValue,
    effectiveSource: effectiveValue === null ? "default" : "repo",
    layers: { default: null, global: null, repo: effectiveValue },
    globalConfigExists: false,
    ...extra,
  };
}

describe("splitLfsPatterns", () => {
  it.each([
    ["*.psd, *.mp4", ["*.psd", "*.mp4"]],
    ["*.psd,*.mp4, assets/**", ["*.psd", "*.mp4", "assets/**"]],
    ["  *.bin  ", ["*.bin"]],
    [" , *.a,, ,*.b, ", ["*.a", "*.b"]],
    ["*.a, *.a", ["*.a"]],
    ["assets/my file.psd", ["assets/my file.psd"]],
    ["", []],
    [" , ,", []],
  ])("%j tracks %j", (input, patterns) => {
    expect(splitLfsPatterns(input)).toEqual(patterns);
  });
});

describe("identity edits", () => {
  it.each([
    // source, repository open, scope the editor starts in
    ["repo", true, "repo"],
    ["global", true, "repo"],
    ["default", true, "repo"],
    ["global", false, "global"],
    ["default", false, "global"],
    ["repo", false, "repo"],
  ] as const)("a %s value with a repository open: %s starts in %s", (source, hasRepo, scope) => {
    expect(initialIdentityScope(source, hasRepo)).toBe(scope);
  });

  it("sends only the edited field, as typed, with the path only for the repository scope", () => {
    expect(identitySaveArgs("name", " Pat ", "repo", "/r")).toEqual({ repoPath: "/r", scope: "repo", name: " Pat " });
    expect(identitySaveArgs("email", "p@x.test", "global", "/r")).toEqual({ repoPath: null, scope: "global", email: "p@x.test" });
    expect(identitySaveArgs("email", "", "repo", "/r")).toEqual({ repoPath: "/r", scope: "repo", email: "" });
  });
});

describe("SSH key generator", () => {
  const form = { keyType: "ed25519" as const, email: " me@example.com ", passphrase: "", filename: "" };

  it.each([
    ["blank email", { email: "   " }, "Email is required"],
    ["a path for a name", { filename: "../id_evil" }, "A plain file name inside ~/.ssh"],
    ["a dot", { filename: "." }, "A plain file name inside ~/.ssh"],
    ["a sub-folder", { filename: "keys/id" }, "A plain file name inside ~/.ssh"],
  ])("refuses %s", (_what, change, error) => {
    expect(generateRequest({ ...form, ...change })).toEqual({ ok: false, error });
  });

  it("trims email and file name, keeps the passphrase exactly, and sends null for what is empty", () => {
    expect(generateRequest(form)).toEqual({
      ok: true,
      args: { keyType: "ed25519", email: "me@example.com", passphrase: null, filename: null, addToAgent: true },
    });
    expect(generateRequest({ ...form, keyType: "rsa", passphrase: "  two words  ", filename: " work_key " })).toEqual({
      ok: true,
      args: { keyType: "rsa", email: "me@example.com", passphrase: "  two words  ", filename: "work_key", addToAgent: true },
    });
  });

  it("says the key went to the agent only when it is there", () => {
    expect(generatedKeyText({ path: "/h/.ssh/k", inAgent: true })).toBe("Saved to /h/.ssh/k and added to SSH agent.");
    expect(generatedKeyText({ path: "/h/.ssh/k", inAgent: false })).toBe("Saved to /h/.ssh/k.");
  });
});

describe("git-flow initialisation", () => {
  const detection = (over: Partial<GitflowDetection>): GitflowDetection => ({
    detected: true,
    source: "auto",
    productionBranch: "master",
    developBranch: "dev",
    prefixes: { feature: "feat/", hotfix: "", bugfix: "fix/", release: "rel/", support: "" },
    ...over,
  });

  it("fills from the detection, each empty value by its default, or all defaults when nothing was found", () => {
    const form = gitflowForm(detection({}));
    expect(form.productionBranch).toBe("master");
    expect(form.developBranch).toBe("dev");
    expect(form.prefixes).toEqual({ feature: "feat/", hotfix: "hotfix/", bugfix: "fix/", release: "rel/", support: "support/" });
    expect(form.createDevelop).toBe(false);
    for (const none of [null, detection({ detected: false, source: "none" })]) {
      expect(gitflowForm(none)).toEqual({
        productionBranch: "main",
        developBranch: "develop",
        prefixes: { feature: "feature/", hotfix: "hotfix/", bugfix: "bugfix/", release: "release/", support: "support/" },
        createDevelop: false,
      });
    }
  });

  it.each([
    ["feature/", true],
    ["f/", true],
    ["/", false],
    ["feature", false],
    ["", false],
    ["feature/ ", false],
  ])("prefix %j is valid: %s", (prefix, valid) => {
    expect(prefixValid(prefix)).toBe(valid);
  });

  it.each([
    ["the defaults", {}, false, true],
    ["a one-character prefix", { prefix: "/" }, false, false],
    ["a prefix without a slash", { prefix: "feature" }, false, false],
    ["a blank production branch", { productionBranch: "  " }, false, false],
    ["a blank development branch", { developBranch: "" }, false, false],
    ["a call running", {}, true, false],
  ])("%s: Initialize enabled is %s", (_what, change: { prefix?: string; productionBranch?: string; developBranch?: string }, busy, enabled) => {
    const form = gitflowForm(null);
    if (change.prefix !== undefined) form.prefixes.hotfix = change.prefix;
    if (change.productionBranch !== undefined) form.productionBranch = change.productionBranch;
    if (change.developBranch !== undefined) form.developBranch = change.developBranch;
    expect(canInitializeGitflow(form, busy)).toBe(enabled);
  });

  it("trims the branch names and sends the prefixes as typed", () => {
    const form = gitflowForm(null);
    form.productionBranch = " main ";
    form.developBranch = " develop";
    form.createDevelop = true;
    expect(initGitflowArgs("/r", form)).toEqual({
      repoPath: "/r",
      developBranch: "develop",
      productionBranch: "main",
      featurePrefix: "feature/",
      hotfixPrefix: "hotfix/",
      bugfixPrefix: "bugfix/",
      releasePrefix: "release/",
      supportPrefix: "support/",
      createDevelop: true,
    });
  });

  it("reads the mode, auto when unset or unknown", () => {
    expect(gitflowMode([entry("gitflowMode", "enabled")])).toBe("enabled");
    expect(gitflowMode([entry("gitflowMode", null)])).toBe("auto");
    expect(gitflowMode(null)).toBe("auto");
  });
});

describe("LFS settings", () => {
  it.each([
    ["1", 1],
    ["100", 100],
    ["0", null],
    ["-5", null],
    ["abc", null],
    ["", null],
  ])("threshold %j parses to %j", (value, parsed) => {
    expect(parseThreshold(value)).toBe(parsed);
  });

  it("reads the guard, threshold and extensions with their defaults", () => {
    expect(lfsSettings([])).toEqual({ guard: true, threshold: "5", extensions: "" });
    expect(
      lfsSettings([entry("lfsCommitGuardEnabled", null), entry("lfsSuggestThreshold", ""), entry("lfsCustomExtensions", null)]),
    ).toEqual({ guard: true, threshold: "5", extensions: "" });
    expect(
      lfsSettings([
        entry("lfsCommitGuardEnabled", "false"),
        entry("lfsSuggestThreshold", "25"),
        entry("lfsCustomExtensions", ".dwg, .step"),
      ]),
    ).toEqual({ guard: false, threshold: "25", extensions: ".dwg, .step" });
    // Only the text "false" turns the guard off.
    expect(lfsSettings([entry("lfsCommitGuardEnabled", "no")]).guard).toBe(true);
  });
});

describe("repository entries", () => {
  it("keeps the repository keys in order and leaves out what other cards and tabs own", () => {
    const keys = [
      "protectedBranches",
      "defaultRemote",
      "prBaseBranch",
      "autoFetchInterval",
      "anthropicModel",
      "anthropicMergeModel",
      "githubAccessToken",
      "buildCommand",
      "testCommand",
      "defaultCloneDirectory",
      "preferredCloneProtocol",
      "commitSystemPrompt",
      "prSystemPrompt",
      "releaseSystemPrompt",
      "gitflowMode",
      "gitflowFeaturePrefix",
      "lfsSuggestThreshold",
      "showStashesInGraph",
    ];
    const entries = keys.map((k) => entry(k, null, { isCredential: k === "githubAccessToken" }));
    expect(repositoryEntries(entries).map((e) => e.key)).toEqual([
      "protectedBranches",
      "defaultRemote",
      "prBaseBranch",
      "defaultCloneDirectory",
      "preferredCloneProtocol",
      "showStashesInGraph",
    ]);
  });
});

describe("tool binaries", () => {
  it.each([
    ["not_found", true, "Not found", "red"],
    ["override", false, "Override", "amber"],
    ["bundled", false, "Bundled", "blue"],
    ["system", true, "System", "green"],
    ["system", false, "System (below min)", "amber"],
  ])("%s (meets minimum: %s) shows %s", (source, meetsMin, label, tone) => {
    expect(binarySourceBadge({ source, meetsMin })).toEqual({ label, tone });
  });
});

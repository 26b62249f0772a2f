import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEBUG_LOGGING_KEY, errorHistory, resetErrorHistoryForTests } from "@/lib/errors";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import type { ConfigDetail, GitIdentity, SshKey } from "@/lib/types";
import { calls, callsOf, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { GitSettings } from "./GitSettings";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";
const SECRET = "open sesame 42";

function identity(over: Partial<GitIdentity> = {}): GitIdentity {
  return { name: "Erin", email: "erin@example.test", nameSource: "global", emailSource: "global", ...over };
}

function key(over: Partial<SshKey> = {}): SshKey {
  return {
    filename: "id_ed25519",
    path: "/home/me/.ssh/id_ed25519",
    keyType: "ED25519",
    fingerprint: "SHA256:one",
    bits: 256,
    inAgent: false,
    onGithub: null,
    comment: "me",
    publicKey: "ssh-ed25519 AAAA me",
    ...over,
  };
}

const entries: ConfigDetail[] = [];

function handlers(over: Handlers = {}): Handlers {
  return {
    get_git_identity: () => identity(),
    set_git_identity: (args) => identity({ ...(args.name !== undefined ? { name: String(args.name), nameSource: "repo" } : {}) }),
    list_ssh_keys: () => [],
    get_config_detailed: () => entries,
    detect_gitflow: () => ({
      detected: false,
      source: "none",
      productionBranch: "",
      developBranch: "",
      prefixes: { feature: "", hotfix: "", bugfix: "", release: "", support: "" },
    }),
    lfs_info: () => ({ trackedPatterns: [], totalTrackedFiles: 0, downloadedFiles: 0, localCacheBytes: 0, missingFiles: [], smudgeFilterEnabled: true }),
    lfs_track: (args) => ({ trackedPatterns: (args.patterns as string[]).map((glob) => ({ glob })), patternsAdded: args.patterns }),
    get_resolved_binaries: () => {
      const bin = (kind: string) => ({ kind, path: `/usr/bin/${kind}`, version: "2.39.5", source: "system", meetsMin: true, minVersion: null });
      return { git: bin("git"), gitFlow: bin("git-flow"), gitLfs: bin("git-lfs"), bundledDir: null, preference: "auto" };
    },
    append_debug_log: () => null,
    ...over,
  };
}

let container: HTMLDivElement;
let root: Root;

async function render(repoPath: string | null = REPO) {
  await act(async () => root.render(<GitSettings repoPath={repoPath} />));
  await settle();
}

const region = (name: string) => container.querySelector<HTMLElement>(`[role="region"][aria-label="${name}"]`)!;
const button = (scope: HTMLElement, text: string) =>
  [...scope.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === text || b.getAttribute("aria-label") === text)!;

async function click(el: HTMLElement) {
  await act(async () => el.click());
  await settle();
}

async function type(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(() => {
  resetQueriesForTests();
  resetErrorHistoryForTests();
  localStorage.clear();
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
  document.body.innerHTML = "";
});

describe("Git identity", () => {
  it("edits in the repository scope when a repository is open, sending only the edited field", async () => {
    installFakeCore(handlers());
    await render();
    const card = region("Git Identity");
    await click(button(card, "Edit name"));
    const field = card.querySelector<HTMLInputElement>('input[aria-label="Name"]')!;
    expect(field.value).toBe("Erin");
    expect(button(card, "This repo").getAttribute("aria-pressed")).toBe("true");
    await type(field, "Pat");
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle();
    expect(callsOf("set_git_identity")).toEqual([{ repoPath: REPO, scope: "repo", name: "Pat" }]);
    expect(card.textContent).toContain("Pat");
  });

  it("does not edit a value that comes from the environment, and says why", async () => {
    installFakeCore(handlers({ get_git_identity: () => identity({ nameSource: "env" }) }));
    await render(null);
    const edit = button(region("Git Identity"), "Edit name");
    expect(edit.disabled).toBe(true);
    expect(edit.title).toBe("Set via environment variable");
    expect(button(region("Git Identity"), "Edit email").disabled).toBe(false);
  });
});

describe("SSH keys", () => {
  async function openGenerator(over: Handlers = {}) {
    installFakeCore(handlers(over));
    await render();
    const card = region("SSH Keys");
    await click(button(card, "Generate New Key"));
    return card;
  }

  it("prefills the email from the identity and needs one to generate", async () => {
    const card = await openGenerator({ get_git_identity: () => identity({ email: "" }) });
    const email = card.querySelector<HTMLInputElement>('input[placeholder="you@example.com"]')!;
    expect(email.value).toBe("");
    expect(button(card, "Generate").disabled).toBe(true);
    await type(email, "   ");
    expect(button(card, "Generate").disabled).toBe(true);
    await type(email, "me@example.test");
    expect(button(card, "Generate").disabled).toBe(false);
  });

  it("refuses a file name that is not a plain name inside ~/.ssh", async () => {
    const card = await openGenerator();
    const filename = card.querySelector<HTMLInputElement>('input[placeholder="id_ed25519_korvane"]')!;
    await type(filename, "../authorized_keys");
    expect(card.textContent).toContain("A plain file name inside ~/.ssh");
    expect(button(card, "Generate").disabled).toBe(true);
  });

  it.each([
    ["succeeds", () => key({ filename: "id_new", path: "/home/me/.ssh/id_new", fingerprint: "SHA256:new", inAgent: false })],
    [
      "fails",
      () => {
        throw new CommandFailure("generate_ssh_key", "ssh-keygen failed: boom");
      },
    ],
  ])("hands the passphrase to the core and to nothing else when generation %s", async (_outcome, generate) => {
    localStorage.setItem(DEBUG_LOGGING_KEY, "true");
    const card = await openGenerator({ generate_ssh_key: generate });
    const passphrase = card.querySelector<HTMLInputElement>("#ssh-key-passphrase")!;
    expect(passphrase.type).toBe("password");
    await type(passphrase, SECRET);
    await click(button(card, "Generate"));

    expect(callsOf("generate_ssh_key")).toEqual([
      { keyType: "ed25519", email: "erin@example.test", passphrase: SECRET, filename: null, addToAgent: true },
    ]);
    const elsewhere = calls().filter((c) => c.cmd !== "generate_ssh_key");
    expect(JSON.stringify(elsewhere)).not.toContain(SECRET);
    expect(JSON.stringify(errorHistory())).not.toContain(SECRET);
    expect(JSON.stringify({ ...localStorage })).not.toContain(SECRET);
  });

  it("shows where the new key went, and forgets the passphrase on Done", async () => {
    const card = await openGenerator({ generate_ssh_key: () => key({ filename: "id_new", path: "/h/.ssh/id_new", fingerprint: "SHA256:new", inAgent: false }) });
    await type(card.querySelector<HTMLInputElement>("#ssh-key-passphrase")!, SECRET);
    await click(button(card, "Generate"));
    expect(card.textContent).toContain("Saved to /h/.ssh/id_new.");
    expect(card.textContent).not.toContain("added to SSH agent");
    // Appended to the list without a reload.
    expect(callsOf("list_ssh_keys")).toHaveLength(1);
    expect(card.querySelector('[aria-label="id_new"]')).not.toBeNull();
    await click(button(card, "Done"));
    await click(button(card, "Generate New Key"));
    expect(card.querySelector<HTMLInputElement>("#ssh-key-passphrase")!.value).toBe("");
  });

  it.each([
    ["in the agent", key({ inAgent: true }), ["In agent"], ["Add to agent", "Agent only"]],
    ["a file not in the agent", key(), ["Add to agent"], ["In agent", "Agent only"]],
    ["only in the agent", key({ path: "", filename: "" }), ["Agent only", "Unknown key"], ["Add to agent"]],
    ["on GitHub", key({ onGithub: true }), ["On GitHub"], ["Add to GitHub"]],
    ["not on GitHub", key({ onGithub: false }), ["Add to GitHub"], ["On GitHub"]],
    ["of unknown GitHub state", key({ onGithub: null }), [], ["Add to GitHub", "On GitHub"]],
  ])("a key %s shows its chips", async (_what, listed, shown, absent) => {
    installFakeCore(handlers({ list_ssh_keys: () => [listed] }));
    await render();
    const text = region("SSH Keys").querySelector("ul")!.textContent!;
    for (const s of shown) expect(text).toContain(s);
    for (const s of absent) expect(text).not.toContain(s);
  });
});

describe("Git LFS", () => {
  it("tracks each comma-separated pattern on its own", async () => {
    installFakeCore(handlers());
    await render();
    const card = region("Git LFS");
    const input = card.querySelector<HTMLInputElement>('input[aria-label="Patterns to track"]')!;
    await type(input, "*.psd, *.mp4,,  assets/** ");
    await click(button(card, "Add"));
    expect(callsOf("lfs_track")).toEqual([{ repoPath: REPO, patterns: ["*.psd", "*.mp4", "assets/**"] }]);
    expect(input.value).toBe("");
  });

  it("puts the guard switch back when the write fails", async () => {
    installFakeCore(
      handlers({
        set_config_value: () => {
          throw new CommandFailure("set_config_value", "disk full");
        },
      }),
    );
    await render();
    const toggle = region("Git LFS").querySelector<HTMLButtonElement>('[role="switch"]')!;
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    await click(toggle);
    expect(callsOf("set_config_value")).toEqual([{ repoPath: REPO, key: "lfsCommitGuardEnabled", value: "false", global: false }]);
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    expect(errorHistory()[0].title).toBe("Failed to update setting");
  });
});

describe("Gitflow", () => {
  it("keeps Initialize off while a prefix has no slash, and sends the form when fixed", async () => {
    installFakeCore(handlers({ init_gitflow: (args) => ({ detected: true, source: "config", productionBranch: args.productionBranch, developBranch: args.developBranch, prefixes: {} }) }));
    await render();
    await click(button(region("Gitflow"), "Initialize Gitflow"));
    const dialog = document.querySelector<HTMLElement>('[role="dialog"]')!;
    const inputs = [...dialog.querySelectorAll<HTMLInputElement>("input")];
    const feature = inputs.find((i) => i.value === "feature/")!;
    await type(feature, "feature");
    expect(dialog.textContent).toContain('All prefixes must end with "/"');
    expect(button(dialog, "Initialize").disabled).toBe(true);
    await type(feature, "feat/");
    expect(button(dialog, "Initialize").disabled).toBe(false);
    await click(button(dialog, "Initialize"));
    expect(callsOf("init_gitflow")).toEqual([
      {
        repoPath: REPO,
        developBranch: "develop",
        productionBranch: "main",
        featurePrefix: "feat/",
        hotfixPrefix: "hotfix/",
        bugfixPrefix: "bugfix/",
        releasePrefix: "release/",
        supportPrefix: "support/",
        createDevelop: false,
      },
    ]);
  });
});

describe("without a repository", () => {
  it("reads nothing of a repository and says so in the Repository card", async () => {
    installFakeCore(handlers());
    await render(null);
    expect(region("Repository").textContent).toContain("Open a repository to view configuration.");
    for (const cmd of ["get_config_detailed", "detect_gitflow", "lfs_info"]) expect(callsOf(cmd)).toEqual([]);
    expect(callsOf("get_git_identity")[0]).toEqual({ repoPath: null });
  });
});

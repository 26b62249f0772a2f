import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TooltipProvider } from "@/components/ui/tooltip";
import { CommandFailure } from "@/lib/ipc";
import type { ConfigDetail } from "@/lib/types";
import { callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, typeInto, unmountAll } from "@/test/render";
import { AiSettings } from "./AiSettings";
import { REVEAL_MS } from "../secret";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const toasts: { kind: string; title: string; text?: unknown }[] = [];
vi.mock("@/lib/errors", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/errors")>()),
  reportError: (title: string, text?: unknown) => toasts.push({ kind: "error", title, text }),
  notifySuccess: (title: string, text?: string) => toasts.push({ kind: "success", title, text }),
  notifyWarning: (title: string, text?: string) => toasts.push({ kind: "warning", title, text }),
}));

const REPO = "/w/repo";
const SECRET = "sk-ant-secret-value-1234";

function detail(key: string, over: Partial<ConfigDetail> = {}): ConfigDetail {
  return {
    key,
    type: "string",
    isCredential: ["anthropicApiKey", "githubAccessToken", "bitbucketToken"].includes(key),
    effectiveValue: null,
    effectiveSource: "default",
    layers: { default: null, global: null, repo: null },
    globalConfigExists: false,
    ...over,
  };
}

let core: Handlers;
let container: HTMLDivElement;
let root: Root;

function baseCore(entries: ConfigDetail[]): Handlers {
  return {
    get_config_detailed: () => entries,
    get_token_usage: () => ({}),
    get_pricing_overrides: () => ({}),
    get_default_prompts: () => ({ commit: "Default commit prompt", pr: "Default PR prompt", release: "Default release prompt" }),
    set_config_value: () => "Config updated",
    unset_config_value: () => "/path",
    validate_credential: () => "valid",
  };
}

beforeEach(() => {
  toasts.length = 0;
  localStorage.clear();
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
  vi.useRealTimers();
});

async function render(repoPath: string | null = REPO) {
  act(() =>
    root.render(
      <TooltipProvider>
        <AiSettings repoPath={repoPath} />
      </TooltipProvider>,
    ),
  );
  await settle();
}

const text = () => document.body.textContent ?? "";
const group = (name: string) => document.querySelector<HTMLElement>(`[role="group"][aria-label="${name}"]`)!;
const buttonIn = (scope: ParentNode, name: string) =>
  [...scope.querySelectorAll<HTMLButtonElement>("button")].find(
    (b) => b.textContent?.trim() === name || b.getAttribute("aria-label") === name,
  ) ?? null;
const click = async (b: HTMLElement | null) => {
  expect(b).not.toBeNull();
  act(() => b!.click());
  await settle();
};
describe("API Keys & Model", () => {
  it("lists the AI and credential entries in their order, and nothing without a repository", async () => {
    core = installFakeCore(
      baseCore([
        detail("protectedBranches", { type: "array" }),
        detail("bitbucketToken"),
        detail("anthropicApiKey"),
        detail("githubAccessToken"),
        detail("anthropicMergeModel"),
        detail("anthropicModel"),
        detail("commitSystemPrompt"),
      ]),
    );
    await render();
    const labels = [...document.querySelectorAll('[role="group"]')].map((g) => g.getAttribute("aria-label"));
    expect(labels).toEqual(["AI Model", "Merge AI Model", "Anthropic API Key", "GitHub Access Token", "Bitbucket Token"]);

    unmountAll();
    ({ container, root } = mount());
    core = installFakeCore(baseCore([detail("anthropicApiKey")]));
    await render(null);
    expect(text()).toContain("No credential or AI configuration entries found.");
    expect(callsOf("get_config_detailed")).toEqual([]);
    expect(text()).not.toContain("AI Prompts");
  });

  it("shows a failed load in red", async () => {
    core = installFakeCore({
      ...baseCore([]),
      get_config_detailed: () => {
        throw new CommandFailure("get_config_detailed", "Task join error: boom");
      },
    });
    await render();
    expect(text()).toContain("Task join error: boom");
    expect(text()).not.toContain("No credential or AI configuration entries found.");
  });

  // Which keys are checked with the service before they are written, and what each answer does.
  it.each([
    { key: "anthropicApiKey", answer: "valid", checked: true, written: true, toast: ["success", "Saved"] },
    { key: "anthropicApiKey", answer: "invalid", checked: true, written: false, toast: ["error", "Invalid credential"] },
    { key: "githubAccessToken", answer: "invalid", checked: true, written: false, toast: ["error", "Invalid credential"] },
    { key: "githubAccessToken", answer: "unknown", checked: true, written: true, toast: ["warning", "Saved (unverified)"] },
    { key: "bitbucketToken", answer: "invalid", checked: false, written: true, toast: ["success", "Saved"] },
  ])("$key answered $answer: written $written", async ({ key, answer, checked, written, toast }) => {
    core = installFakeCore({ ...baseCore([detail(key)]), validate_credential: () => answer });
    await render();
    const row = group(document.querySelector('[role="group"]')!.getAttribute("aria-label")!);
    await click(buttonIn(row, "Set globally"));

    const input = row.querySelector<HTMLInputElement>("input")!;
    // The field never starts with a stored value, hides what is typed, and blanks cannot be saved.
    expect(input.value).toBe("");
    expect(input.type).toBe("password");
    typeInto(input, "   ");
    expect(buttonIn(row, "Save")!.disabled).toBe(true);
    typeInto(input, `  ${SECRET}  `);
    expect(buttonIn(row, "Save")!.disabled).toBe(false);
    const loads = callsOf("get_config_detailed").length;
    await click(buttonIn(row, "Save"));

    expect(callsOf("validate_credential")).toEqual(checked ? [{ key, value: SECRET }] : []);
    expect(callsOf("set_config_value")).toEqual(written ? [{ repoPath: REPO, key, value: SECRET, global: true }] : []);
    expect(toasts[0]).toMatchObject({ kind: toast[0], title: toast[1] });
    // A rejected value keeps the editor open, with what was typed; a written one closes it.
    expect(row.querySelector("input") !== null).toBe(!written);
    if (written) {
      expect(callsOf("get_config_detailed").length).toBe(loads + 1);
      expect(emitted("korvane:refresh")).toEqual([{ repoPath: REPO, reason: "mutation", scopes: ["sidebar-core", "status"] }]);
    }
    // No toast, history entry or stored state carries the value.
    expect(JSON.stringify(toasts)).not.toContain(SECRET);
    expect(JSON.stringify({ ...localStorage })).not.toContain(SECRET);
  });

  it("writes to the scope chosen in the editor", async () => {
    core = installFakeCore(
      baseCore([detail("anthropicModel", { effectiveValue: "claude-opus-4-6", effectiveSource: "global" })]),
    );
    await render();
    const row = group("AI Model");
    await click(buttonIn(row, "Override locally"));
    const select = row.querySelector("select")!;
    expect(select.value).toBe("claude-opus-4-6");
    act(() => {
      select.value = "claude-sonnet-4-6";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await click(buttonIn(row, "global"));
    await click(buttonIn(row, "repo"));
    await click(buttonIn(row, "Save"));
    expect(callsOf("validate_credential")).toEqual([]);
    expect(callsOf("set_config_value")).toEqual([{ repoPath: REPO, key: "anthropicModel", value: "claude-sonnet-4-6", global: false }]);
    expect(toasts).toEqual([{ kind: "success", title: "Saved", text: "AI Model updated (repo)" }]);
  });

  it("starts an unset model with the default, and an unset merge model with none", async () => {
    core = installFakeCore(baseCore([detail("anthropicModel"), detail("anthropicMergeModel")]));
    await render();
    await click(buttonIn(group("AI Model"), "Set globally"));
    expect(group("AI Model").querySelector("select")!.value).toBe("claude-haiku-4-5");
    await click(buttonIn(group("Merge AI Model"), "Set for this repo"));
    expect(group("Merge AI Model").querySelector("select")!.value).toBe("");
    expect(buttonIn(group("Merge AI Model"), "Save")!.disabled).toBe(true);
  });

  it("clears a repository override and removes a global credential", async () => {
    core = installFakeCore(
      baseCore([
        detail("anthropicApiKey", { effectiveValue: "••••1234", effectiveSource: "global" }),
        detail("githubAccessToken", { effectiveValue: "••••abcd", effectiveSource: "repo" }),
      ]),
    );
    await render();
    await click(buttonIn(group("Anthropic API Key"), "Remove credential"));
    await click(buttonIn(group("GitHub Access Token"), "Clear repo override"));
    expect(callsOf("unset_config_value")).toEqual([
      { repoPath: REPO, key: "anthropicApiKey", global: true },
      { repoPath: REPO, key: "githubAccessToken", global: false },
    ]);
    expect(toasts.map((t) => t.text)).toEqual(["Anthropic API Key global value removed", "GitHub Access Token repo value removed"]);
  });
});

describe("tokens from the environment", () => {
  it("reads environment with the variable's name, offers to set a file's value, and has nothing to reveal", async () => {
    core = installFakeCore(
      baseCore([
        detail("anthropicApiKey", { effectiveValue: "••••5678", effectiveSource: "environment", environmentVariable: "ANTHROPIC_API_KEY" }),
        detail("githubAccessToken", { effectiveValue: "••••abcd", effectiveSource: "environment", environmentVariable: "GITHUB_TOKEN" }),
      ]),
    );
    await render();
    for (const [label, variable, masked] of [
      ["Anthropic API Key", "ANTHROPIC_API_KEY", "••••5678"],
      ["GitHub Access Token", "GITHUB_TOKEN", "••••abcd"],
    ]) {
      const row = group(label);
      expect(row.textContent).toContain("environment");
      expect(row.textContent).toContain(`From ${variable} in the environment.`);
      expect(row.querySelector('[data-testid="entry-value"]')!.textContent).toBe(masked);
      expect(buttonIn(row, "Show")).toBeFalsy();
      expect(buttonIn(row, "Edit")).toBeFalsy();
      expect(buttonIn(row, "Set globally")).toBeTruthy();
    }
    expect(callsOf("get_config_value_unmasked")).toEqual([]);
  });
});

describe("revealing a stored credential", () => {
  const masked = () => baseCore([detail("anthropicApiKey", { effectiveValue: "••••1234", effectiveSource: "global" })]);
  const shownValue = () => group("Anthropic API Key").querySelector('[data-testid="entry-value"]')!.textContent;

  it("shows the value on a click only, and hides it again after a while", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    core = installFakeCore({ ...masked(), get_config_value_unmasked: () => SECRET });
    await render();
    expect(shownValue()).toBe("••••1234");
    expect(callsOf("get_config_value_unmasked")).toEqual([]);

    await click(buttonIn(group("Anthropic API Key"), "Show"));
    expect(callsOf("get_config_value_unmasked")).toEqual([{ repoPath: REPO, key: "anthropicApiKey" }]);
    expect(shownValue()).toBe(SECRET);
    act(() => vi.advanceTimersByTime(REVEAL_MS - 1));
    expect(shownValue()).toBe(SECRET);
    act(() => vi.advanceTimersByTime(1));
    expect(shownValue()).toBe("••••1234");
    expect(JSON.stringify({ ...localStorage })).not.toContain(SECRET);
  });

  it.each([
    { how: "Hide", leave: (row: HTMLElement) => act(() => buttonIn(row, "Hide")!.click()) },
    { how: "the pointer leaving the row", leave: (row: HTMLElement) => act(() => row.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body }))) },
    { how: "editing the row", leave: (row: HTMLElement) => act(() => buttonIn(row, "Edit")!.click()) },
    {
      how: "keyboard focus moving to another row",
      leave: (row: HTMLElement) =>
        act(() => buttonIn(row, "Hide")!.dispatchEvent(new FocusEvent("focusout", { bubbles: true, relatedTarget: container.appendChild(document.createElement("button")) }))),
    },
  ])("hides it on $how", async ({ leave }) => {
    core = installFakeCore({ ...masked(), get_config_value_unmasked: () => SECRET });
    await render();
    await click(buttonIn(group("Anthropic API Key"), "Show"));
    expect(text()).toContain(SECRET);
    leave(group("Anthropic API Key"));
    await settle();
    expect(text()).not.toContain(SECRET);
  });

  it("keeps it while focus only moves within the row or goes nowhere", async () => {
    core = installFakeCore({ ...masked(), get_config_value_unmasked: () => SECRET });
    await render();
    const row = group("Anthropic API Key");
    await click(buttonIn(row, "Show"));
    act(() => buttonIn(row, "Hide")!.dispatchEvent(new FocusEvent("focusout", { bubbles: true, relatedTarget: null })));
    act(() => buttonIn(row, "Hide")!.dispatchEvent(new FocusEvent("focusout", { bubbles: true, relatedTarget: buttonIn(row, "Edit") })));
    await settle();
    expect(text()).toContain(SECRET);
  });

  it("drops a value that arrives after it was hidden, and tells a failure without a value", async () => {
    let answer!: (v: string) => void;
    core = installFakeCore({ ...masked(), get_config_value_unmasked: () => new Promise<string>((r) => (answer = r)) });
    await render();
    await click(buttonIn(group("Anthropic API Key"), "Show"));
    act(() => group("Anthropic API Key").dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body })));
    await act(async () => answer(SECRET));
    await settle();
    expect(text()).not.toContain(SECRET);

    core.get_config_value_unmasked = () => {
      throw new CommandFailure("get_config_value_unmasked", "No value found for key: anthropicApiKey");
    };
    await click(buttonIn(group("Anthropic API Key"), "Show"));
    expect(toasts).toEqual([{ kind: "error", title: "Error", text: "Could not reveal value" }]);
  });
});

describe("Token Usage", () => {
  const usage = {
    "mistral-large": { commit: { inputTokens: 999, outputTokens: 1_500, requests: 1 } },
    "claude-sonnet-4-5": { test: { inputTokens: 2_000_000, outputTokens: 0, requests: 2, cacheCreationTokens: 10, cacheReadTokens: 20 } },
  };

  it("draws nothing before the usage is known, and an empty usage when either load fails", async () => {
    let answer!: (v: unknown) => void;
    core = installFakeCore({
      ...baseCore([]),
      get_token_usage: () => new Promise((r) => (answer = r)),
      get_pricing_overrides: () => {
        throw new CommandFailure("get_pricing_overrides", "broken");
      },
    });
    await render();
    expect(text()).toContain("Token Usage");
    expect(text()).not.toContain("No API usage recorded yet.");
    await act(async () => answer(usage));
    await settle();
    expect(text()).toContain("No API usage recorded yet.");
  });

  it("shows totals, per-model rows and per-feature lines with their costs", async () => {
    core = installFakeCore({ ...baseCore([]), get_token_usage: () => usage });
    await render();
    const summary = document.querySelector('[data-testid="usage-summary"]')!.textContent;
    expect(summary).toBe("3 requests2.0M in1.5k out10 cached20 cache hit~$6.00Reset");
    const rows = [...document.querySelectorAll('[aria-label="Usage by model"] > li > button')].map((b) => b.textContent);
    expect(rows).toEqual(["▸claude-sonnet-4-52 req2.0M in0 out10 cached20 hit~$6.00", "▸mistral-large1 req999 in1.5k out~—"]);

    await click(document.querySelector<HTMLButtonElement>('[aria-label="Usage by model"] > li > button'));
    expect(text()).toContain("Prompt Tests2 req2.0M in0 out10 cached20 hit~$6.00");
    expect(buttonIn(document, "Edit pricing")).not.toBeNull();
  });

  it("saves edited prices (an empty field as 0) and recomputes the costs at once", async () => {
    core = installFakeCore({ ...baseCore([]), get_token_usage: () => usage, set_pricing_override: () => null });
    await render();
    const mistral = [...document.querySelectorAll<HTMLButtonElement>('[aria-label="Usage by model"] > li > button')][1];
    await click(mistral);
    await click(buttonIn(document, "Edit pricing"));
    const editor = group("Pricing for mistral-large");
    expect(editor.textContent).toContain("Pricing for mistral-large (USD per million tokens)");
    const fields = [...editor.querySelectorAll<HTMLInputElement>("input")];
    expect(fields.map((f) => f.value)).toEqual(["0", "0", "0", "0"]);
    typeInto(fields[0], "");
    typeInto(fields[1], "2000");
    await click(buttonIn(editor, "Save"));
    expect(callsOf("set_pricing_override")).toEqual([{ model: "mistral-large", input: 0, output: 2000, cacheWrite: 0, cacheRead: 0 }]);
    expect(toasts).toEqual([{ kind: "success", title: "Pricing updated", text: "mistral-large" }]);
    // 1,500 output tokens at $2,000 per million.
    expect(mistral.textContent).toBe("▸mistral-large*1 req999 in1.5k out~$3.00");
    expect(document.querySelector('[data-testid="usage-summary"]')!.textContent).toContain("~$9.00");
  });

  it("resets usage, and says so when it cannot", async () => {
    core = installFakeCore({ ...baseCore([]), get_token_usage: () => usage, reset_token_usage: () => null });
    await render();
    await click(buttonIn(document, "Reset"));
    expect(text()).toContain("No API usage recorded yet.");
    expect(toasts).toEqual([{ kind: "success", title: "Token usage reset", text: undefined }]);
  });
});

describe("AI Prompts", () => {
  const entries = () => [detail("commitSystemPrompt", { effectiveValue: "Repo prompt", effectiveSource: "repo" })];
  const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
  const confirmBox = () =>
    [...document.querySelectorAll<HTMLElement>('[role="dialog"]')].find((e) => e.textContent?.includes("Discard changes?")) ?? null;
  const escape = () =>
    act(() => {
      document.activeElement?.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    });

  async function openEditor(label: string) {
    await click(buttonIn(document, `Edit ${label} prompt`));
    return dialog()!;
  }

  it("runs a trial and shows its states: running, the answer, a failure in red", async () => {
    let answer!: (v: string) => void;
    core = installFakeCore({ ...baseCore(entries()), test_custom_prompt: () => new Promise<string>((r) => (answer = r)) });
    await render();
    expect(text()).toContain("custom (repo)");
    const d = await openEditor("Commit Messages");
    expect(d.textContent).toContain("Edit Commit Messages Prompt");
    expect(d.querySelector("textarea")!.value).toBe("Repo prompt");
    expect(d.textContent).not.toContain("Test Result");

    await click(buttonIn(d, "Test"));
    expect(callsOf("test_custom_prompt")).toEqual([{ repoPath: REPO, feature: "commit", promptText: "Repo prompt" }]);
    expect(d.textContent).toContain("Generating...");
    expect(buttonIn(d, "Test")!.disabled).toBe(true);
    await act(async () => answer("feat: add the thing"));
    await settle();
    expect(d.querySelector("pre")!.textContent).toBe("feat: add the thing");
    // The trial was recorded as usage: the usage card reads it again.
    expect(callsOf("get_token_usage").length).toBe(2);

    core.test_custom_prompt = () => {
      throw new CommandFailure("test_custom_prompt", "No Anthropic API key configured.");
    };
    await click(buttonIn(d, "Test"));
    const alert = d.querySelector('[role="alert"]')!;
    expect(alert.textContent).toBe("Error: No Anthropic API key configured.");
    expect(alert.className).toContain("text-red");
  });

  it("drops a trial's answer once the dialog is closed, and starts afresh on the next opening", async () => {
    let answer!: (v: string) => void;
    core = installFakeCore({ ...baseCore(entries()), test_custom_prompt: () => new Promise<string>((r) => (answer = r)) });
    await render();
    let d = await openEditor("Commit Messages");
    typeInto(d.querySelector("textarea")!, "Unsaved edit");
    await click(buttonIn(d, "Test"));
    await click(buttonIn(d, "Close"));
    await click(buttonIn(confirmBox()!, "Discard"));
    await act(async () => answer("late answer"));
    await settle();
    d = await openEditor("Commit Messages");
    expect(d.querySelector("textarea")!.value).toBe("Repo prompt");
    expect(d.textContent).not.toContain("Test Result");
    expect(d.textContent).not.toContain("late answer");
  });

  it.each([
    { button: "Save Global", global: true, scope: "global" },
    { button: "Save", global: false, scope: "repo" },
  ])("$button writes the text unchanged to the $scope file", async ({ button, global, scope }) => {
    core = installFakeCore(baseCore([]));
    await render();
    const d = await openEditor("Pull Requests");
    expect(d.textContent).not.toContain("Modified");
    expect(buttonIn(d, "Restore Default")!.disabled).toBe(true);
    typeInto(d.querySelector("textarea")!, "  Be brief.\n");
    expect(d.textContent).toContain("Modified");
    await click(buttonIn(d, button));
    expect(callsOf("set_config_value")).toEqual([{ repoPath: REPO, key: "prSystemPrompt", value: "  Be brief.\n", global }]);
    expect(toasts).toEqual([{ kind: "success", title: "Prompt saved", text: `Pull Requests prompt saved to ${scope} config.` }]);
    expect(dialog()).toBeNull();
    expect(callsOf("get_default_prompts").length).toBe(2);
  });

  it("restores the default from both files, even when one failed", async () => {
    core = installFakeCore({
      ...baseCore(entries()),
      unset_config_value: (args) => {
        if (args.global === false) throw new CommandFailure("unset_config_value", "no repo file");
        return "/home/.korvane/config.json";
      },
    });
    await render();
    const d = await openEditor("Commit Messages");
    await click(buttonIn(d, "Restore Default"));
    expect(callsOf("unset_config_value")).toEqual([
      { repoPath: REPO, key: "commitSystemPrompt", global: false },
      { repoPath: REPO, key: "commitSystemPrompt", global: true },
    ]);
    expect(d.querySelector("textarea")!.value).toBe("Default commit prompt");
    expect(toasts).toEqual([{ kind: "success", title: "Prompt restored to default", text: undefined }]);
  });

  describe("closing with unsaved text", () => {
    const ways: { way: string; close: (d: HTMLElement) => Promise<void> }[] = [
      { way: "the close cross", close: (d) => click(buttonIn(d, "Close")) },
      { way: "Escape", close: () => (escape(), settle()) },
    ];

    it.each(ways)("$way asks first; Cancel keeps the text, Discard drops it", async ({ close }) => {
      core = installFakeCore(baseCore(entries()));
      await render();
      const d = await openEditor("Commit Messages");
      typeInto(d.querySelector("textarea")!, "Half-written prompt");
      await close(d);
      const ask = confirmBox()!;
      expect(ask.textContent).toContain("Your changes to the Commit Messages prompt have not been saved.");
      await click(buttonIn(ask, "Cancel"));
      await settle();
      expect(confirmBox()).toBeNull();
      expect(dialog()!.querySelector("textarea")!.value).toBe("Half-written prompt");

      await close(dialog()!);
      await click(buttonIn(confirmBox()!, "Discard"));
      await settle();
      expect(dialog()).toBeNull();
      expect(callsOf("set_config_value")).toEqual([]);
      // The next opening starts from the stored text and closes without asking.
      const again = await openEditor("Commit Messages");
      expect(again.querySelector("textarea")!.value).toBe("Repo prompt");
      await close(again);
      expect(confirmBox()).toBeNull();
      expect(dialog()).toBeNull();
    });

    it.each([
      { case: "text untouched", edit: async () => {} },
      {
        case: "text typed back to what is stored",
        edit: async (d: HTMLElement) => {
          await settle();
          typeInto(d.querySelector("textarea")!, "Repo prompt!");
          typeInto(d.querySelector("textarea")!, "Repo prompt");
        },
      },
      { case: "default just restored", edit: async (d: HTMLElement) => click(buttonIn(d, "Restore Default")) },
    ])("closes at once with the $case", async ({ edit }) => {
      core = installFakeCore(baseCore(entries()));
      await render();
      const d = await openEditor("Commit Messages");
      await edit(d);
      await click(buttonIn(d, "Close"));
      expect(confirmBox()).toBeNull();
      expect(dialog()).toBeNull();
    });
  });

  it("says why a save failed and keeps the dialog open", async () => {
    core = installFakeCore({
      ...baseCore([]),
      set_config_value: () => {
        throw new CommandFailure("set_config_value", "disk full");
      },
    });
    await render();
    const d = await openEditor("Release Notes");
    await click(buttonIn(d, "Save"));
    expect(toasts[0]).toMatchObject({ kind: "error", title: "Failed to save prompt" });
    expect(dialog()).not.toBeNull();
  });
});

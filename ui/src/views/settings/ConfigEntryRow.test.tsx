import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { errorHistory, resetErrorHistoryForTests } from "@/lib/errors";
import { flushDeferredWrites } from "@/lib/storage";
import type { ConfigDetail } from "@/lib/types";
import { callsOf, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { ConfigEntryRow } from "./ConfigEntryRow";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";
const TOKEN = "ghp_0123456789abcdefSECRET";

function entry(fields: Partial<ConfigDetail>): ConfigDetail {
  return {
    key: "defaultRemote",
    type: "string",
    isCredential: false,
    effectiveValue: "origin",
    effectiveSource: "default",
    layers: { default: "origin", global: null, repo: null },
    globalConfigExists: false,
    ...fields,
  };
}

const storedToken = () =>
  entry({
    key: "githubAccessToken",
    isCredential: true,
    effectiveValue: "••••CRET",
    effectiveSource: "global",
    layers: { default: null, global: "••••CRET", repo: null },
  });

let root: Root;
let container: HTMLDivElement;
const reload = vi.fn();

async function render(e: ConfigDetail) {
  await act(async () => root.render(<ConfigEntryRow entry={e} repoPath={REPO} reload={reload} />));
}

const button = (name: string) => {
  const found = [...container.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.getAttribute("aria-label") === name || b.textContent === name);
  if (!found) throw new Error(`no button ${name} in: ${container.innerHTML}`);
  return found;
};

async function click(name: string) {
  await act(async () => button(name).click());
  await settle();
}

async function type(text: string) {
  const input = container.querySelector<HTMLInputElement>("input")!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Everything the page keeps beyond the row: local storage and the error history. */
function keptElsewhere(): string {
  flushDeferredWrites();
  return JSON.stringify({ storage: { ...localStorage }, history: errorHistory() });
}

beforeEach(() => {
  localStorage.clear();
  resetErrorHistoryForTests();
  ({ container, root } = mount());
  reload.mockReset();
});

afterEach(() => {
  unmountAll();
  resetFakeCore();
  vi.useRealTimers();
});

describe("a stored credential", () => {
  let handlers: Handlers;
  beforeEach(() => {
    handlers = installFakeCore({ get_config_value_unmasked: () => TOKEN });
  });

  it("is shown masked, and in the clear only after Show, never kept by the page", async () => {
    await render(storedToken());
    expect(container.textContent).toContain("••••CRET");
    expect(container.innerHTML).not.toContain(TOKEN);

    await click("Show");
    expect(callsOf("get_config_value_unmasked")).toEqual([{ repoPath: REPO, key: "githubAccessToken" }]);
    expect(container.textContent).toContain(TOKEN);
    expect(keptElsewhere()).not.toContain(TOKEN);

    await click("Hide");
    expect(container.innerHTML).not.toContain(TOKEN);
  });

  it.each([
    ["the pointer leaves the row", (row: HTMLElement) => row.dispatchEvent(new PointerEvent("pointerout", { bubbles: true, relatedTarget: document.body }))],
    ["the focus leaves the row", (row: HTMLElement) => row.dispatchEvent(new FocusEvent("focusout", { bubbles: true, relatedTarget: document.body }))],
  ])("hides again when %s", async (_, leave) => {
    await render(storedToken());
    await click("Show");
    expect(container.textContent).toContain(TOKEN);
    await act(async () => leave(container.querySelector<HTMLElement>('[role="group"]')!));
    expect(container.innerHTML).not.toContain(TOKEN);
  });

  it("hides by itself after half a minute", async () => {
    vi.useFakeTimers();
    await render(storedToken());
    await click("Show");
    expect(container.textContent).toContain(TOKEN);
    await act(async () => vi.advanceTimersByTime(30_000));
    expect(container.innerHTML).not.toContain(TOKEN);
  });

  it("a failed reveal is reported without any value", async () => {
    delete handlers.get_config_value_unmasked;
    await render(storedToken());
    await click("Show");
    expect(errorHistory().map((e) => [e.title, e.message])).toEqual([["Error", "Could not reveal value"]]);
  });

  it("opens its editor empty, as a password field", async () => {
    await render(storedToken());
    await click("Edit");
    const field = container.querySelector<HTMLInputElement>("input")!;
    expect([field.value, field.type, field.placeholder]).toEqual(["", "password", "Enter new value"]);
    expect(button("Save").disabled).toBe(true);
    await type("   ");
    expect(button("Save").disabled).toBe(true);
  });
});

describe("saving a credential", () => {
  it.each([
    ["valid", [{ repoPath: REPO, key: "githubAccessToken", value: TOKEN, global: true }], []],
    ["unknown", [{ repoPath: REPO, key: "githubAccessToken", value: TOKEN, global: true }], []],
    ["invalid", [], [["Invalid credential", "The GitHub Access Token was rejected by the API. Please check the value and try again."]]],
  ])("checked as %s", async (status, written, errors) => {
    installFakeCore({ validate_credential: () => status, set_config_value: () => "Config updated" });
    await render(entry({ key: "githubAccessToken", isCredential: true, effectiveValue: null, layers: { default: null, global: null, repo: null } }));
    await click("Set globally");
    await type(`  ${TOKEN}  `);
    await click("Save");
    expect(callsOf("validate_credential")).toEqual([{ key: "githubAccessToken", value: TOKEN }]);
    expect(callsOf("set_config_value")).toEqual(written);
    expect(errorHistory().map((e) => [e.title, e.message])).toEqual(errors);
    // A rejected token stays in the open editor for the user to correct; a saved one is gone.
    expect(container.querySelector("input") !== null).toBe(status === "invalid");
    expect(reload).toHaveBeenCalledTimes(status === "invalid" ? 0 : 1);
    expect(keptElsewhere()).not.toContain(TOKEN);
  });

  it("a Bitbucket token is written without a check", async () => {
    installFakeCore({ set_config_value: () => "Config updated" });
    await render(entry({ key: "bitbucketToken", isCredential: true, effectiveValue: null, layers: { default: null, global: null, repo: null } }));
    await click("Set for this repo");
    await type("bb-token");
    await click("Save");
    expect(callsOf("validate_credential")).toEqual([]);
    expect(callsOf("set_config_value")).toEqual([{ repoPath: REPO, key: "bitbucketToken", value: "bb-token", global: false }]);
  });

  it("a failed write is reported without the value", async () => {
    installFakeCore({ validate_credential: () => "valid" });
    await render(storedToken());
    await click("Edit");
    await type(TOKEN);
    await click("Save");
    expect(errorHistory().map((e) => e.title)).toEqual(["Error"]);
    expect(keptElsewhere()).not.toContain(TOKEN);
  });
});

describe("the scope a change writes", () => {
  beforeEach(() => {
    installFakeCore({ set_config_value: () => "Config updated", unset_config_value: () => "~/.korvane/korvanerc", config_add_to_array: () => "x" });
  });

  it.each([
    ["Set for this repo", "default", null, false],
    ["Set globally", "default", null, true],
    ["Override locally", "global", null, false],
    // The scope chosen by the button can still be switched before saving.
    ["Set globally", "default", "repo", false],
    ["Set for this repo", "default", "global", true],
  ])("%s on a %s value, switched to %s, writes global=%s", async (start, source, switchTo, global) => {
    await render(entry({ effectiveSource: source, layers: { default: "origin", global: source === "global" ? "upstream" : null, repo: null } }));
    await click(start);
    if (switchTo) await click(switchTo);
    await type("mirror");
    await click("Save");
    expect(callsOf("set_config_value")).toEqual([{ repoPath: REPO, key: "defaultRemote", value: "mirror", global }]);
  });

  it("editing a repository value writes the repository again, and clearing removes only that layer", async () => {
    await render(entry({ effectiveSource: "repo", effectiveValue: "fork", layers: { default: "origin", global: "upstream", repo: "fork" } }));
    await click("Clear repo override");
    expect(callsOf("unset_config_value")).toEqual([{ repoPath: REPO, key: "defaultRemote", global: false }]);
    await click("Edit");
    expect(container.querySelector<HTMLInputElement>("input")!.value).toBe("fork");
    await click("Save");
    expect(callsOf("set_config_value")).toEqual([{ repoPath: REPO, key: "defaultRemote", value: "fork", global: false }]);
  });

  it("an array element is added to the file of the chosen scope", async () => {
    await render(entry({ key: "buildCommand", type: "array", effectiveValue: ["make"], effectiveSource: "global", layers: { default: null, global: ["make"], repo: null } }));
    await click("Override locally");
    expect(container.querySelector<HTMLInputElement>("input")!.placeholder).toBe("Add build command...");
    await type("  make test  ");
    await click("Add");
    expect(callsOf("config_add_to_array")).toEqual([{ repoPath: REPO, key: "buildCommand", value: "make test", global: false }]);
  });
});

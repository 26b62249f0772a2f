import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import type { ConfigDetail } from "@/lib/types";
import { callsOf, installFakeCore, resetFakeCore } from "@/test/fakeCore";
import { mount, unmountAll } from "@/test/render";
import { SettingsView } from "./SettingsView";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));
// The Git and AI sections have their own tests; here they only show where they are placed.
vi.mock("./git/GitSettings", () => ({ GitSettings: ({ repoPath }: { repoPath: string | null }) => <p>git section of {String(repoPath)}</p> }));
vi.mock("./ai/AiSettings", () => ({ AiSettings: ({ repoPath }: { repoPath: string | null }) => <p>ai section of {String(repoPath)}</p> }));

const REPO = "/work/demo";

function entry(key: string, fields: Partial<ConfigDetail> = {}): ConfigDetail {
  return {
    key,
    type: "string",
    isCredential: false,
    effectiveValue: null,
    effectiveSource: "default",
    layers: { default: null, global: null, repo: null },
    globalConfigExists: false,
    ...fields,
  };
}

const ENTRIES = [
  entry("autoFetchInterval", { effectiveValue: "15", effectiveSource: "repo", layers: { default: null, global: "10", repo: "15" } }),
  entry("githubAccessToken", { isCredential: true, effectiveValue: "••••abcd", effectiveSource: "global", layers: { default: null, global: "••••abcd", repo: null } }),
  entry("buildCommand", { type: "array", effectiveValue: ["make"], effectiveSource: "global", layers: { default: null, global: ["make"], repo: null } }),
];

let root: Root;
let container: HTMLDivElement;
const onClose = vi.fn();

async function render(props: { repoPath?: string | null; initialTab?: string; navigation?: number } = {}) {
  await act(async () =>
    root.render(<SettingsView repoPath={props.repoPath === undefined ? REPO : props.repoPath} initialTab={props.initialTab} navigation={props.navigation} onClose={onClose} />),
  );
  for (let i = 0; i < 5; i++) await act(async () => {});
}

const selectedTab = () => container.querySelector('[role="tab"][aria-selected="true"]')?.textContent;
const panel = () => container.querySelector('[role="tabpanel"]')!.textContent ?? "";

beforeEach(() => {
  resetQueriesForTests();
  ({ container, root } = mount());
  onClose.mockReset();
  installFakeCore({ get_config_detailed: () => ENTRIES, get_resolved_binaries: () => Promise.reject(new CommandFailure("x", "none")) });
});

afterEach(() => {
  unmountAll();
  resetFakeCore();
});

describe("the settings frame", () => {
  it.each([
    [undefined, "General"],
    ["git", "Git"],
    ["ai", "AI & Credentials"],
    ["release", "Release"],
    ["developer", "Developer"],
    ["no-such-tab", "General"],
  ])("opened at %s shows %s", async (initialTab, shown) => {
    await render({ initialTab });
    expect(selectedTab()).toBe(shown);
  });

  it("moves to the tab of a later navigation while open, and stays where the user went otherwise", async () => {
    await render({ initialTab: "general", navigation: 1 });
    await act(async () => [...container.querySelectorAll<HTMLButtonElement>('[role="tab"]')].find((b) => b.textContent === "Release")!.click());
    expect(selectedTab()).toBe("Release");
    await render({ initialTab: "general", navigation: 1 });
    expect(selectedTab()).toBe("Release");
    await render({ initialTab: "ai", navigation: 2 });
    expect(selectedTab()).toBe("AI & Credentials");
  });

  it("places the Git and AI sections with the repository", async () => {
    await render({ initialTab: "git" });
    expect(panel()).toContain(`git section of ${REPO}`);
    await render({ initialTab: "ai", navigation: 1 });
    expect(panel()).toContain(`ai section of ${REPO}`);
  });

  it("shows each key by the layer it comes from", async () => {
    await render();
    const fetching = container.querySelector('[aria-label="Auto-Fetch Interval"][role="group"]')!;
    expect(fetching.querySelector("[data-source]")!.textContent).toBe("repo");
    expect(fetching.textContent).toContain("15 min");
    await render({ initialTab: "release", navigation: 1 });
    expect(panel()).toContain("make");
  });

  it("reads nothing without a repository, and says so where the keys would be", async () => {
    await render({ repoPath: null, initialTab: "release" });
    expect(callsOf("get_config_detailed")).toEqual([]);
    expect(panel()).toContain("No custom build or test commands configured.");
  });

  it("shows why the keys could not be read", async () => {
    installFakeCore({
      get_config_detailed: () => {
        throw new CommandFailure("get_config_detailed", "korvanerc is not a JSON object");
      },
    });
    await render({ initialTab: "general" });
    expect(panel()).toContain("korvanerc is not a JSON object");
  });

  it("hands the window back on close", async () => {
    await render();
    await act(async () => container.querySelector<HTMLButtonElement>('[aria-label="Close settings"]')!.click());
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import type { LfsInfo } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext } from "@/state/repoTab";
import { callsOf, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { LfsInfoPanel } from "./LfsInfoPanel";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const reportError = vi.fn();
const notifySuccess = vi.fn();
vi.mock("@/lib/errors", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@/lib/errors")>();
  return {
    ...actual,
    reportError: (...a: unknown[]) => reportError(...a),
    notifySuccess: (...a: unknown[]) => notifySuccess(...a),
  };
});

const REPO = "/work/demo";
const INFO: LfsInfo = {
  totalTrackedFiles: 0,
  downloadedFiles: 0,
  localCacheBytes: 0,
  missingFiles: [],
  smudgeFilterEnabled: true,
  trackedPatterns: [],
};

let core: Handlers;
let container: HTMLDivElement;
let root: Root;

function button(name: string): HTMLButtonElement {
  const found = [...container.querySelectorAll("button")].find(
    (b) => b.getAttribute("aria-label") === name || b.textContent?.trim() === name,
  );
  if (!found) throw new Error(`no button ${name}`);
  return found;
}

async function click(el: Element) {
  act(() => (el as HTMLElement).click());
  await settle();
}

async function render() {
  act(() =>
    root.render(
      <RepoTabContext.Provider value={{ ...OUTSIDE_TAB, repoPath: REPO, active: true }}>
        <LfsInfoPanel onClose={() => {}} />
      </RepoTabContext.Provider>,
    ),
  );
  await settle();
}

beforeEach(() => {
  core = installFakeCore({ lfs_info: () => INFO, lfs_track: () => ({ patternsAdded: [], trackedPatterns: [] }) });
  reportError.mockReset();
  notifySuccess.mockReset();
  ({ container, root } = mount());
});

afterEach(() => {
  unmountAll();
  resetFakeCore();
});

describe("the LFS panel", () => {
  it.each([
    ["*.psd", ["*.psd"], "*.psd"],
    // The field's own placeholder form.
    ["*.psd, *.mp4", ["*.psd", "*.mp4"], "*.psd, *.mp4"],
    [" *.psd ,, assets/** ", ["*.psd", "assets/**"], "*.psd, assets/**"],
  ])("tracks %j as one pattern per comma-separated part", async (typed, patterns, notice) => {
    await render();
    await click(button("Add pattern"));
    const field = container.querySelector('input[aria-label="LFS pattern"]') as HTMLInputElement;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(field, typed);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button("Add"));
    expect(callsOf("lfs_track")).toEqual([{ repoPath: REPO, patterns }]);
    expect(notifySuccess).toHaveBeenCalledWith("Pattern tracked", notice);
  });

  it("says there is no remote when a push has none, not the core's JSON", async () => {
    core.lfs_push = () => {
      throw new CommandFailure("lfs_push", {
        code: "INTERNAL",
        message: JSON.stringify({ kind: "unknown", message: 'Invalid remote name "origin": invalid remote name: "/w/origin"' }),
      });
    };
    await render();
    await click(button("Push"));
    expect(reportError).toHaveBeenCalledWith("LFS push failed", 'No remote "origin" to push LFS objects to');
  });
});

import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { OUTSIDE_TAB, RepoTabContext } from "@/state/repoTab";
import { installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, unmountAll } from "@/test/render";
import { FileSearch } from "./FileSearch";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";
const BAD_REGEX = "fatal: command line, '([': Unmatched [, [^, [:, [., or [=";

let core: Handlers;
let container: HTMLDivElement;
let root: Root;

async function type(text: string) {
  const field = container.querySelector('input[aria-label="Search in files"]') as HTMLInputElement;
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set?.call(field, text);
    field.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => {
    vi.advanceTimersByTime(400);
  });
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore({});
  ({ container, root } = mount());
  act(() =>
    root.render(
      <RepoTabContext.Provider value={{ ...OUTSIDE_TAB, repoPath: REPO, active: true }}>
        <FileSearch onOpenBlame={() => {}} onClose={() => {}} />
      </RepoTabContext.Provider>,
    ),
  );
});

afterEach(() => {
  unmountAll();
  resetFakeCore();
  vi.useRealTimers();
});

describe("search in files", () => {
  it("shows a failed search's reason where the results would be, never as no matches", async () => {
    core.grep_files = () => {
      throw new CommandFailure("grep_files", { code: "GIT_FAILURE", message: BAD_REGEX });
    };
    await type("([");
    const alert = container.querySelector('[role="alert"]');
    expect(alert?.textContent).toBe(`Search failed${BAD_REGEX}`);
    expect(container.textContent).not.toContain("No matches found");

    // The next search that answers replaces the reason.
    core.grep_files = () => ({ matches: [], totalMatches: 0, truncated: false });
    await type("plain");
    expect(container.querySelector('[role="alert"]')).toBeNull();
    expect(container.textContent).toContain("No matches found for “plain”");
  });
});

import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { StackStatus } from "@/lib/types";
import { callsOf, emitted, installFakeCore } from "@/test/fakeCore";
import { useStackView, type StackViewState } from "./useStackView";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const REPO = "/w/repo";
const AUTH = { name: "auth", base: "main", branches: ["feat/a"], autoSync: false };
const status: StackStatus = { name: "auth", base: "main", health: "synced", actionNeeded: null, branches: [] };

let view: StackViewState;
function Probe({ report }: { report: (state: StackViewState) => void }) {
  const state = useStackView(REPO);
  useEffect(() => {
    report(state);
  });
  return null;
}
const probe = (
  <Probe
    report={(state) => {
      view = state;
    }}
  />
);

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement("div");
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
});

async function settle(rounds = 8) {
  for (let i = 0; i < rounds; i++) await act(async () => await Promise.resolve());
}

describe("the stack view's state", () => {
  it("drops the status of a stack that was left before it answered", async () => {
    let answer: (s: StackStatus) => void = () => {};
    installFakeCore({
      stack_list: () => ({ stacks: [AUTH] }),
      stack_status_with_prs: () => new Promise<StackStatus>((resolve) => (answer = resolve)),
      stack_check_merge_waterfall: () => ({ action: null }),
    });
    act(() => root.render(probe));
    await settle();
    act(() => view.openStack("auth"));
    await settle();
    expect(view.screen).toBe("detail");
    act(() => view.backToList());
    answer(status);
    await settle();
    expect([view.screen, view.open, view.status]).toEqual(["list", null, null]);
  });

  it("leaves a deleted stack for the intro when it was the last one", async () => {
    const handlers = installFakeCore({
      stack_list: () => ({ stacks: [AUTH] }),
      stack_status_with_prs: () => status,
      stack_check_merge_waterfall: () => ({ action: null }),
      stack_delete: () => null,
    });
    act(() => root.render(probe));
    await settle();
    act(() => view.openStack("auth"));
    await settle();
    expect(view.status).toEqual(status);

    handlers.stack_list = () => ({ stacks: [] });
    await act(async () => view.deleteStack());
    await settle();
    expect(callsOf("stack_delete")).toEqual([{ repoPath: REPO, name: "auth" }]);
    expect([view.screen, view.open, view.status]).toEqual(["intro", null, null]);
    expect(emitted("korvane:refresh")).toContainEqual({ repoPath: REPO, reason: "mutation", scopes: ["stacks"] });
  });
});

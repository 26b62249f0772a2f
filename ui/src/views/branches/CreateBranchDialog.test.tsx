import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BranchRow } from "@/lib/types";
import { createdButNotSwitched, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, typeInto, unmountAll } from "@/test/render";
import { CreateBranchDialog } from "./CreateBranchDialog";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/w/d";
const row = (name: string, current = false): BranchRow => ({
  name,
  current,
  ahead: 0,
  behind: 0,
  hasRemote: false,
  trackingRemote: null,
  remoteBranch: null,
});

let core: Handlers;
let root: Root;

const button = (name: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent?.trim() === name) ?? null;

beforeEach(() => {
  core = installFakeCore();
  ({ root } = mount());
});

afterEach(() => {
  unmountAll();
});

describe("the create-branch dialog after the branch was made but not switched to", () => {
  it("says only that, though the reloaded list now holds the branch", async () => {
    const { message, refuse } = createdButNotSwitched("topic");
    core.create_branch = refuse;
    const render = (branches: BranchRow[]) =>
      act(() =>
        root.render(<CreateBranchDialog open onOpenChange={() => {}} repoPath={REPO} source="main" branches={branches} gitflow={null} />),
      );
    render([row("main", true)]);
    await settle();
    act(() => document.querySelector<HTMLButtonElement>('[role="checkbox"]')!.click());
    const name = document.querySelector<HTMLInputElement>("#branch-free-name")!;
    typeInto(name, "topic");
    act(() => button("Create Branch")!.click());
    await settle();
    // The lists answer the announcement with the new branch.
    render([row("main", true), row("topic")]);
    await settle();
    expect(document.querySelector('[role="alert"]')?.textContent).toBe(message);
    expect(document.body.textContent).not.toContain("A branch with this name already exists.");
    // It exists now: creating it again is not offered.
    expect(button("Create Branch")?.disabled).toBe(true);

    // Another name that exists is still refused, and a new one may be created.
    render([row("main", true), row("topic"), row("other")]);
    typeInto(name, "other");
    expect(document.body.textContent).toContain("A branch with this name already exists.");
    typeInto(name, "fresh");
    expect(button("Create Branch")?.disabled).toBe(false);
  });
});

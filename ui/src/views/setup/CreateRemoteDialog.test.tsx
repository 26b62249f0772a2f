import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { callsOf, installFakeCore, resetFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, typeInto, unmountAll } from "@/test/render";
import { CreateRemoteDialog } from "./CreateRemoteDialog";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const PARENT = "/home/erin/code";
let root: Root;
let handlers: Handlers;
const onOpenClone = vi.fn();

async function pass(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  for (let i = 0; i < 5; i++) await act(async () => {});
}

const field = (placeholder: string) => document.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!;
const button = (name: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === name)!;
const text = () => document.body.textContent ?? "";

beforeEach(() => {
  vi.useFakeTimers();
  onOpenClone.mockReset();
  handlers = installFakeCore({
    get_authenticated_user: () => "erin",
    get_config_value_unmasked: () => "",
    list_license_templates: () => [{ key: "mit", name: "MIT License" }],
    list_github_orgs: () => [],
    list_gitignore_templates: () => ["Node", "Rust"],
    check_github_repo_available: (args) => args.name !== "taken",
    check_clone_destination: () => "ok",
  });
  ({ root } = mount());
  act(() =>
    root.render(
      <CreateRemoteDialog open onOpenChange={() => {}} parent={PARENT} onParentChange={() => {}} onOpenClone={onOpenClone} />,
    ),
  );
});

afterEach(() => {
  unmountAll();
  resetFakeCore();
  vi.useRealTimers();
});

it("checks the name's rules at once and its availability after the pause; the folder follows the name until edited", async () => {
  await pass(0);
  typeInto(field("my-repository"), ".github");
  await pass(600);
  expect(text()).toContain("Name cannot start with a dot");
  expect(callsOf("check_github_repo_available")).toEqual([]);

  typeInto(field("my-repository"), "taken");
  await pass(500);
  expect(callsOf("check_github_repo_available")).toEqual([{ repoPath: null, owner: "erin", name: "taken" }]);
  expect(text()).toContain("Name is already taken");
  expect(button("Create repository").disabled).toBe(true);

  typeInto(field("my-repository"), "tool");
  await pass(500);
  expect(text()).toContain("Name is available");
  expect(field("repository-name").value).toBe("tool");
  typeInto(field("repository-name"), "tool-local");
  typeInto(field("my-repository"), "tool2");
  expect(field("repository-name").value).toBe("tool-local");
});

it("creates with a .gitignore template and no README as initialised, then clones it over SSH and opens it", async () => {
  handlers.create_github_repository = () => ({
    name: "tool",
    fullName: "erin/tool",
    owner: "erin",
    sshUrl: "git@github.com:erin/tool.git",
    cloneUrl: "https://github.com/erin/tool.git",
  });
  handlers.clone_repository = () => `${PARENT}/tool`;
  await pass(0);
  typeInto(field("my-repository"), "tool");
  act(() => button("None").click());
  await pass(0);
  const rust = [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent === "Rust") as HTMLElement;
  act(() => rust.click());
  expect(text()).toContain("README.md will be created automatically.");
  await pass(500);
  await pass(300);
  act(() => button("Create repository").click());
  await pass(0);

  expect(callsOf("create_github_repository")).toEqual([
    {
      repoPath: null,
      name: "tool",
      description: null,
      private: false,
      owner: null,
      autoInit: true,
      gitignoreTemplate: "Rust",
      licenseTemplate: null,
    },
  ]);
  expect(callsOf("clone_repository")[0]).toMatchObject({ url: "git@github.com:erin/tool.git", destination: `${PARENT}/tool` });
  expect(onOpenClone).toHaveBeenCalledWith(`${PARENT}/tool`);
});

it("says why the .gitignore templates could not be listed, and lists them after Retry", async () => {
  let fail = true;
  handlers.list_gitignore_templates = () => {
    if (fail) throw new CommandFailure("list_gitignore_templates", "Could not resolve host: api.github.com");
    return ["Node", "Rust"];
  };
  await pass(0);
  act(() => button("None").click());
  await pass(0);
  expect(text()).toContain("Templates could not be loaded: Could not resolve host: api.github.com");
  expect(text()).not.toContain("No templates found");

  fail = false;
  act(() => button("Retry").click());
  await pass(0);
  expect(callsOf("list_gitignore_templates")).toHaveLength(2);
  expect(text()).not.toContain("could not be loaded");
  expect([...document.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual(["None", "Node", "Rust"]);
});

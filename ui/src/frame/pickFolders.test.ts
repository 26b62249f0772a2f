import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { launchPaths, resetIpcForTests } from "@/lib/ipc";
import { parsePathLines, pickFolders, registerFolderPrompt } from "./pickFolders";

type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

/** A desktop shell that answers each facility from a table and records the calls. */
function installShell(answers: Record<string, Answer>) {
  const calls: { cmd: string; args: unknown }[] = [];
  window.webkit = {
    messageHandlers: {
      korvane: {
        postMessage: async ({ cmd, args }: { cmd: string; args: unknown }) => {
          calls.push({ cmd, args });
          return answers[cmd] ?? { ok: false, error: `${cmd} is not supported by this shell` };
        },
      },
    },
  };
  return calls;
}

let removePrompt: (() => void) | null = null;

beforeEach(() => resetIpcForTests());

afterEach(() => {
  removePrompt?.();
  removePrompt = null;
  delete window.webkit;
  window.history.replaceState(null, "", "/");
});

describe("pickFolders", () => {
  it("asks the native picker for several folders with the title", async () => {
    const calls = installShell({ "dialog:open": { ok: true, value: ["/a", "/b", "/a"] } });
    expect(await pickFolders("Add Existing Repository")).toEqual(["/a", "/b"]);
    expect(calls).toEqual([
      { cmd: "dialog:open", args: { directory: true, multiple: true, title: "Add Existing Repository" } },
    ]);
  });

  it.each<[string, unknown, string[]]>([
    ["a cancelled picker", null, []],
    ["a single path", "/only", ["/only"]],
  ])("reads %s", async (_, value, expected) => {
    installShell({ "dialog:open": { ok: true, value } });
    expect(await pickFolders("t")).toEqual(expected);
  });

  it("falls back to the page's own prompt where the shell has no picker", async () => {
    installShell({});
    const prompt = vi.fn(async () => ["/typed"]);
    removePrompt = registerFolderPrompt(prompt);
    expect(await pickFolders("t")).toEqual(["/typed"]);
    expect(prompt).toHaveBeenCalledOnce();
  });

  it("chooses nothing when neither a picker nor a prompt is there", async () => {
    installShell({});
    expect(await pickFolders("t")).toEqual([]);
  });
});

describe("parsePathLines", () => {
  it.each<[string, string, string[], string[]]>([
    ["one path", "/home/me/app", ["/home/me/app"], []],
    ["several lines with blanks and spaces", "  /a \n\n/b\r\n", ["/a", "/b"], []],
    ["trailing slashes and duplicates", "/a/\n/a//\n/", ["/a", "/"], []],
    ["relative and home paths", "app\n~/x\n/ok", ["/ok"], ["app", "~/x"]],
    ["an option-like line", "--upload-pack=evil", [], ["--upload-pack=evil"]],
  ])("%s", (_, text, paths, invalid) => {
    expect(parsePathLines(text)).toEqual({ paths, invalid });
  });
});

describe("launchPaths", () => {
  it("gives the absolute paths the main window was started with", async () => {
    const calls = installShell({ "app:launch_paths": { ok: true, value: ["/r/one", "relative", 3, "/r/two"] } });
    expect(await launchPaths()).toEqual(["/r/one", "/r/two"]);
    expect(calls.map((c) => c.cmd)).toEqual(["app:launch_paths"]);
  });

  it.each<[string, Record<string, Answer>]>([
    ["the shell has no such facility", {}],
    ["the answer is not a list", { "app:launch_paths": { ok: true, value: "/r/one" } }],
  ])("gives none when %s", async (_, answers) => {
    installShell(answers);
    expect(await launchPaths()).toEqual([]);
  });

  it("gives none in the merge-editor window without asking", async () => {
    window.history.replaceState(null, "", "/index.html?window=merge");
    const calls = installShell({ "app:launch_paths": { ok: true, value: ["/r/one"] } });
    expect(await launchPaths()).toEqual([]);
    expect(calls).toEqual([]);
  });
});

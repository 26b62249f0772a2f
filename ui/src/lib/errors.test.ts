import { act, isValidElement, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), warning: vi.fn(), success: vi.fn() } }));

import { toast } from "sonner";
import {
  blameTooLargeDetails,
  clearErrorHistory,
  crashLog,
  createdBranchDetails,
  detailsOf,
  errorCode,
  errorHint,
  errorHistory,
  errorMessage,
  errorSummary,
  formatErrorWithHint,
  recordError,
  repoNameOf,
  reportError,
  pushRefusalDetails,
  remoteCommitsDetails,
  resetErrorHistoryForTests,
  staleLockAge,
  subscribeErrorHistory,
  truncateForLog,
  uiLog,
  type ErrorHistoryEntry,
} from "./errors";
import { CommandFailure, resetIpcForTests } from "./ipc";
import { flushDeferredWrites } from "./storage";

function installDesktop() {
  const postMessage = vi.fn(async (_message: { cmd: string; args: unknown }) => ({ ok: true, value: null }));
  window.webkit = { messageHandlers: { korvane: { postMessage } } };
  return postMessage;
}

beforeEach(() => {
  window.localStorage.clear();
  resetErrorHistoryForTests();
  resetIpcForTests();
  delete window.webkit;
  vi.mocked(toast.error).mockClear();
});

describe("reading an error", () => {
  it.each([
    ["a plain string", "git failed: nope", "git failed: nope", undefined, undefined],
    ["a CommandError", { code: "NO_UPSTREAM", message: "no upstream" }, "no upstream", "NO_UPSTREAM",
      "Use Push → Set Upstream to configure tracking."],
    ["a CommandError with an unhinted code", { code: "GIT_FAILURE", message: "bad" }, "bad", "GIT_FAILURE", undefined],
    ["an object with a numeric code", { code: 128, message: "exit 128" }, "exit 128", undefined, undefined],
    ["an exception", new Error("kaboom"), "kaboom", undefined, undefined],
    ["anything else", 42, "42", undefined, undefined],
    ["a failure from a CommandError", new CommandFailure("fetch", { code: "NETWORK_ERROR", message: "offline" }),
      "offline", "NETWORK_ERROR", "Check your internet connection and try again."],
    ["a failure from a refusal", new CommandFailure("fetch", "Command fetch not found"),
      "Command fetch not found", undefined, undefined],
  ])("reads %s", (_name, error, message, code, hint) => {
    expect(errorMessage(error)).toBe(message);
    expect(errorCode(error)).toBe(code);
    expect(errorHint(error)).toBe(hint);
    expect(formatErrorWithHint(error)).toBe(hint ? `${message}\n${hint}` : message);
  });

  it("has a hint for each of the thirteen hinted codes", () => {
    const hinted = [
      "NO_UPSTREAM", "GIT_NOT_FOUND", "LOCK_CONTENTION", "NETWORK_ERROR", "AUTH_ERROR",
      "PERMISSION_DENIED", "DIRTY_WORKING_TREE", "CHECKOUT_CONFLICT", "IN_PROGRESS_OP",
      "MERGE_CONFLICT", "BRANCH_NOT_FOUND", "DETACHED_HEAD", "REPO_NOT_FOUND",
    ];
    for (const code of hinted) expect(errorHint({ code, message: "m" }), code).toBeTruthy();
    for (const code of ["STALE_INDEX_LOCK", "GIT_FAILURE", "SERIALIZATION", "INTERNAL"]) {
      expect(errorHint({ code, message: "m" }), code).toBeUndefined();
    }
  });
});

describe("typed details", () => {
  // Shapes as the core sends them (errors.json; the core's error_details_wire_test holds them).
  const stale = { code: "STALE_INDEX_LOCK", message: "m", operation: "stage", details: { ageSeconds: 90, lockPath: "/r/.git/index.lock" } };
  const createdThenStale = {
    code: "STALE_INDEX_LOCK",
    message: "m",
    operation: "create-branch",
    details: { ageSeconds: 7200, createdBranch: "topic", repo: "r" },
  };
  const createdThenLocked = { code: "LOCK_CONTENTION", message: "m", details: { createdBranch: "topic" } };
  const pushRefused = {
    code: "GIT_FAILURE",
    message: "m",
    details: { rejected: "fetch-first", branch: "topic", remote: "origin", remoteBranch: "topic" },
  };
  const remoteCommits = {
    code: "GIT_FAILURE",
    message: "m",
    operation: "delete-branch",
    details: { remote: "origin", remoteBranch: "feat", remoteTip: "a".repeat(40), fetched: true, authors: ["Bea"], missingCommits: 1, branch: "feat" },
  };
  const missingRepo = { code: "REPO_NOT_FOUND", message: "m", details: { path: "/gone", reason: "missing" } };
  const tooLarge = {
    code: "INTERNAL",
    message: "m",
    details: { reason: "tooLarge", path: "big.bin", fileBytes: 9, limitBytes: 4, tooManyLines: false },
  };

  it.each([
    ["a code's own details", () => detailsOf(missingRepo, "REPO_NOT_FOUND"), missingRepo.details],
    ["another code's details", () => detailsOf(missingRepo, "STALE_INDEX_LOCK"), null],
    ["a code sent without details", () => detailsOf({ code: "REPO_NOT_FOUND", message: "m" }, "REPO_NOT_FOUND"), null],
    ["details that are no record", () => detailsOf({ code: "REPO_NOT_FOUND", message: "m", details: ["x"] }, "REPO_NOT_FOUND"), null],
    ["a failure carrying an error", () => detailsOf(new CommandFailure("stage_files", stale), "STALE_INDEX_LOCK"), stale.details],
    ["a plain text", () => detailsOf("Not a git repository", "REPO_NOT_FOUND"), null],
    ["a push refusal", () => pushRefusalDetails(pushRefused), pushRefused.details],
    ["a push refusal among other details", () => pushRefusalDetails(missingRepo), null],
    ["a remote branch kept for its commits", () => remoteCommitsDetails(new CommandFailure("delete_branch", remoteCommits)), remoteCommits.details],
    ["a push refusal, which is no such keeping", () => remoteCommitsDetails(pushRefused), null],
    ["a made branch under a stale lock", () => createdBranchDetails(createdThenStale), createdThenStale.details],
    ["a made branch under a code without details of its own", () => createdBranchDetails(createdThenLocked), createdThenLocked.details],
    ["a made branch among other details", () => createdBranchDetails(stale), null],
    ["a file too large to blame", () => blameTooLargeDetails(tooLarge), tooLarge.details],
    ["another reason than tooLarge", () => blameTooLargeDetails(missingRepo), null],
  ])("reads %s", (_name, read, expected) => {
    expect(read()).toEqual(expected);
  });

  it.each([
    ["a lock found before git ran", stale, "2m"],
    ["a lock met by a switch to a branch just made", createdThenStale, "2h"],
    ["an age under another code", { ...stale, code: "LOCK_CONTENTION" }, "a while"],
    ["no age", { code: "STALE_INDEX_LOCK", message: "m", details: { ageSeconds: "old", repo: "r" } }, "a while"],
  ])("words the age of %s", (_name, error, age) => {
    expect(staleLockAge(detailsOf(error, "STALE_INDEX_LOCK"))).toBe(age);
  });
});

describe("reportError", () => {
  it("records the error with its code, operation and hint and shows it for 10 s", () => {
    reportError("Push failed", { code: "AUTH_ERROR", message: "denied", operation: "push" }, { repoName: "korvane" });
    const [entry] = errorHistory();
    expect(entry).toMatchObject({
      title: "Push failed",
      message: "denied",
      code: "AUTH_ERROR",
      operation: "push",
      hint: "Check your credentials in Settings → Credentials.",
      repoName: "korvane",
    });
    expect(entry.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(entry.timestamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(toast.error).toHaveBeenCalledWith("Push failed", {
      description: "denied\nCheck your credentials in Settings → Credentials.",
      duration: 10_000,
    });
  });

  it("records a plain-string rejection without code or hint", () => {
    reportError("Fetch failed", "Command fetch not found");
    const [entry] = errorHistory();
    expect(entry.message).toBe("Command fetch not found");
    expect(entry).not.toHaveProperty("code");
    expect(entry).not.toHaveProperty("hint");
    expect(entry).not.toHaveProperty("operation");
  });

  it("with a title only, records no message and shows no description", () => {
    reportError("Something broke");
    expect(errorHistory()[0]).not.toHaveProperty("message");
    expect(toast.error).toHaveBeenCalledWith("Something broke", { description: undefined, duration: 10_000 });
  });
});

describe("an error toast over git's whole report", () => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  const report = [
    "git failed: To /srv/origin.git",
    " ! [rejected]        topic -> topic (non-fast-forward)",
    "error: failed to push some refs to '/srv/origin.git'",
    "hint: Updates were rejected because the tip of your current branch is behind",
    "hint: use 'git pull' before pushing again.",
  ].join("\n");

  it.each([
    ["a one-line message", "no upstream", null],
    ["one line with blank lines around it", "\nbad object\n\n", null],
    ["git's push report", report, "Failed to push some refs to '/srv/origin.git'"],
    ["a fatal line after progress", "git failed: Cloning into 'x'...\nfatal: repository 'x' not found", "Repository 'x' not found"],
    ["lines without a fatal or error line", "git failed: first thing\nsecond thing", "First thing"],
  ])("summarises %s", (_name, message, summary) => {
    expect(errorSummary(message)).toBe(summary);
  });

  it("shows the summary and hint, with the report folded behind Details", () => {
    reportError("Push failed", { code: "NETWORK_ERROR", message: report });
    expect(errorHistory()[0].message).toBe(report);
    type Options = { id?: string; description: unknown; duration: number };
    const shown = () => vi.mocked(toast.error).mock.calls.map(([title, options]) => [title, options as Options] as const);
    const [[title, folded]] = shown();
    expect(title).toBe("Push failed");
    expect(folded.duration).toBe(10_000);
    expect(isValidElement(folded.description)).toBe(true);

    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const draw = (options: Options) => act(() => root.render(options.description as ReactElement));
    draw(folded);
    expect(host.textContent).toContain("Failed to push some refs to '/srv/origin.git'");
    expect(host.textContent).toContain("Check your internet connection and try again.");
    expect(host.textContent).not.toContain("hint: use 'git pull'");
    expect(host.querySelector("pre")).toBeNull();
    const toggle = () => act(() => host.querySelector("button")!.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(host.querySelector("button")!.getAttribute("aria-expanded")).toBe("false");

    // Unfolding shows the same toast again, now with the whole report; folding goes back.
    toggle();
    const [, [, unfolded]] = shown();
    expect(unfolded.id).toBe(folded.id);
    draw(unfolded);
    expect(host.querySelector("pre")?.textContent).toBe(report);
    toggle();
    draw(shown()[2][1]);
    expect(host.querySelector("pre")).toBeNull();
    act(() => root.unmount());
    host.remove();
  });
});

describe("error history", () => {
  const entry = (n: number): ErrorHistoryEntry => ({ id: `id-${n}`, timestamp: "t", title: `e${n}` });

  it("keeps the newest 100, newest first, and mirrors them to storage", () => {
    for (let n = 1; n <= 101; n++) recordError(entry(n));
    expect(errorHistory()).toHaveLength(100);
    expect(errorHistory()[0].title).toBe("e101");
    expect(errorHistory()[99].title).toBe("e2");
    flushDeferredWrites();
    const stored = JSON.parse(window.localStorage.getItem("korvane:errorHistory") ?? "[]");
    expect(stored).toHaveLength(100);
    expect(stored[0].title).toBe("e101");
  });

  it("starts from storage and falls back to empty on unreadable text", () => {
    window.localStorage.setItem("korvane:errorHistory", JSON.stringify([entry(7)]));
    expect(errorHistory().map((e) => e.title)).toEqual(["e7"]);
    resetErrorHistoryForTests();
    window.localStorage.setItem("korvane:errorHistory", "{broken");
    expect(errorHistory()).toEqual([]);
    recordError(entry(8));
    flushDeferredWrites();
    expect(JSON.parse(window.localStorage.getItem("korvane:errorHistory") ?? "")).toHaveLength(1);
  });

  it("tells subscribers about every change until they unsubscribe", () => {
    const seen: number[] = [];
    const unsubscribe = subscribeErrorHistory(() => seen.push(errorHistory().length));
    recordError(entry(1));
    recordError(entry(2));
    clearErrorHistory();
    unsubscribe();
    recordError(entry(3));
    expect(seen).toEqual([1, 2, 0]);
  });
});

describe("debug-log lines", () => {
  it("sends detail lines only while debug logging is on", () => {
    const post = installDesktop();
    uiLog("git", "Mutation: fetch", { repo: "r" });
    expect(post).not.toHaveBeenCalled();
    window.localStorage.setItem("korvane:debugLogging", "true");
    uiLog("git", "Mutation: fetch", { repo: "r" });
    const { cmd, args } = post.mock.calls[0][0] as { cmd: string; args: { line: string; isDev: boolean } };
    expect(cmd).toBe("append_debug_log");
    expect(args.isDev).toBe(false);
    expect(args.line).toMatch(/^\[\d{4}-\d\d-\d\dT[\d:.]+Z\] \[git\] Mutation: fetch \{"repo":"r"\}$/);
  });

  it("sends crash lines whatever the flag says and swallows their failures", async () => {
    const postMessage = vi.fn(async (_message: { cmd: string; args: { line: string } }) => {
      throw new Error("gone");
    });
    window.webkit = { messageHandlers: { korvane: { postMessage } } };
    crashLog("window.error", "boom", { stack: "s" });
    expect(postMessage).toHaveBeenCalledTimes(1);
    expect(postMessage.mock.calls[0][0].args.line).toMatch(/\] \[crash\] window\.error: boom \{"stack":"s"\}$/);
    // The rejected call must not surface as an unhandled rejection.
    await new Promise((r) => setTimeout(r, 0));
  });

  it.each([
    [undefined, ""],
    ["", ""],
    ["a".repeat(4000), "a".repeat(4000)],
    ["a".repeat(4001), `${"a".repeat(4000)}…[truncated]`],
  ])("truncates log text %#", (text, expected) => {
    expect(truncateForLog(text)).toBe(expected);
  });

  it.each([
    ["/home/u/src/korvane", "korvane"],
    ["/home/u/src/korvane/", "/home/u/src/korvane/"],
    ["korvane", "korvane"],
    ["", "?"],
    [undefined, "?"],
  ])("names the repository of %j", (path, name) => {
    expect(repoNameOf(path)).toBe(name);
  });
});

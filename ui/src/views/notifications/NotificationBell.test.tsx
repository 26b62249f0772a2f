import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GithubNotification } from "@/lib/types";
import { OUTSIDE_TAB, RepoTabContext } from "@/state/repoTab";
import { calls, callsOf, emitted, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, unmountAll } from "@/test/render";
import { NotificationBell } from "./NotificationBell";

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

function note(fields: Partial<GithubNotification>): GithubNotification {
  return {
    id: "1",
    unread: true,
    reason: "subscribed",
    updatedAt: new Date(Date.now() - 5 * 60_000).toISOString(),
    subjectTitle: "A thread",
    subjectType: "Issue",
    subjectUrl: null,
    repoFullName: "acme/app",
    repoHtmlUrl: "https://github.com/acme/app",
    repoOwnerAvatarUrl: null,
    ...fields,
  };
}

const LIST = [
  note({ id: "101", reason: "review_requested", subjectType: "PullRequest", subjectTitle: "Add the widget", subjectUrl: "https://api.github.com/repos/acme/app/pulls/12" }),
  note({ id: "102", reason: "mention", subjectTitle: "Crash on start", subjectUrl: "https://api.github.com/repos/acme/app/issues/7" }),
  note({ id: "103", unread: false, reason: "ci_activity", subjectType: "CheckSuite", subjectTitle: "Build succeeded" }),
];

let root: Root;

function core(fields: Handlers = {}): Handlers {
  return installFakeCore({
    list_notifications: () => LIST,
    mark_notification_read: () => null,
    mark_all_notifications_read: () => null,
    ...fields,
  });
}

async function render(reachable = true) {
  await act(async () => {
    root.render(
      <RepoTabContext.Provider value={{ ...OUTSIDE_TAB, repoPath: REPO, active: true, githubReachable: async () => reachable }}>
        <NotificationBell />
      </RepoTabContext.Provider>,
    );
  });
  for (let i = 0; i < 6; i++) {
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
  }
}

const bell = () => document.querySelector<HTMLButtonElement>('button[title="Notifications"]');
const rows = () => [...document.querySelectorAll('[aria-label="Notification list"] li')];
const buttonIn = (scope: ParentNode, text: string) =>
  [...scope.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) ?? null;

async function click(el: Element | null) {
  if (!el) throw new Error("nothing to click");
  await act(async () => {
    (el as HTMLElement).click();
    await new Promise((r) => setTimeout(r, 0));
  });
}

async function openBell() {
  const trigger = bell()!;
  await act(async () => {
    trigger.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
    trigger.click();
  });
}

beforeEach(() => {
  ({ root } = mount());
  reportError.mockReset();
  notifySuccess.mockReset();
});

afterEach(() => {
  unmountAll();
  document.body.innerHTML = "";
});

describe("NotificationBell", () => {
  it("is not there, and asks nothing, while the tab may not ask GitHub (no token, or a remote elsewhere)", async () => {
    core();
    await render(false);
    expect(bell()).toBeNull();
    expect(calls()).toEqual([]);
  });

  it("counts the unread, marks one read without opening it, and opens a chosen pull request", async () => {
    core();
    await render();
    expect(bell()?.getAttribute("aria-label")).toBe("Notifications, 2 unread");
    expect(bell()?.textContent).toBe("2");
    await openBell();
    expect(rows().map((r) => r.textContent)).toEqual([
      expect.stringContaining("Add the widget"),
      expect.stringContaining("Crash on start"),
      expect.stringContaining("Build succeeded"),
    ]);
    expect(rows()[0].textContent).toContain("Review requested");
    expect(rows()[0].textContent).toContain("5m ago");
    expect(rows()[2].getAttribute("data-tone")).toBe("green");

    await click(buttonIn(rows()[1], "Mark as read"));
    expect(callsOf("mark_notification_read")).toEqual([{ repoPath: REPO, threadId: "102" }]);
    expect(emitted("navigate-github")).toEqual([]);
    expect(buttonIn(rows()[1], "Mark as read")).toBeNull();
    expect(bell()?.getAttribute("aria-label")).toBe("Notifications, 1 unread");

    await click(rows()[0].querySelector("button"));
    expect(callsOf("mark_notification_read")).toEqual([
      { repoPath: REPO, threadId: "102" },
      { repoPath: REPO, threadId: "101" },
    ]);
    expect(emitted("navigate-github")).toEqual([{ tab: "prs", prNumber: 12 }]);
  });

  // The advice under the message follows the answer: a scope only for a refusal that is
  // neither a rejected token nor a used-up rate limit.
  const SCOPE = "Your GitHub token may need the notifications scope. Regenerate it at";
  const REJECTED = "GitHub rejected the token.";
  const inAnHour = Math.floor(Date.now() / 1000) + 3600;
  it.each([
    ["a missing permission", { code: "INTERNAL", message: "Failed to fetch notifications: HTTP 403: Resource not accessible by personal access token", details: { httpStatus: 403 } }, SCOPE],
    ["a rejected token", { code: "AUTH_ERROR", message: "Failed to fetch notifications: HTTP 401: Bad credentials", details: { httpStatus: 401 } }, REJECTED],
    ["a used-up rate limit", { code: "INTERNAL", message: "Failed to fetch notifications: HTTP 403: API rate limit exceeded", details: { httpStatus: 403, rateLimitReset: inAnHour } }, null],
    ["a server error", { code: "INTERNAL", message: "Failed to fetch notifications: HTTP 502: Bad Gateway", details: { httpStatus: 502 } }, null],
  ])("shows why the list cannot be had, in place of the list: %s", async (_, failure, advice) => {
    core({
      list_notifications: () => {
        throw failure;
      },
    });
    await render();
    await openBell();
    const alert = document.querySelector('[role="alert"]');
    expect(alert?.textContent).toContain("Unable to fetch notifications");
    const shown = alert?.querySelector("pre")?.textContent ?? "";
    expect(shown.startsWith(failure.message)).toBe(true);
    expect(shown.includes("The rate limit resets at")).toBe("rateLimitReset" in failure.details);
    for (const text of [SCOPE, REJECTED]) expect(alert?.textContent?.includes(text)).toBe(text === advice);
    expect(rows()).toEqual([]);
  });
});

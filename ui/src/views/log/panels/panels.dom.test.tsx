import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { REFRESH_EVENT } from "@/lib/refresh";
import { callsOf, fireEvent, installFakeCore, type Handlers } from "@/test/fakeCore";
import { mount, settle, typeInto, unmountAll } from "@/test/render";
import { BisectPanel } from "./BisectPanel";
import { ReflogPanel } from "./ReflogPanel";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

const REPO = "/work/demo";
let core: Handlers;
let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  core = installFakeCore({});
  ({ container, root } = mount());
});

afterEach(() => {
  vi.restoreAllMocks();
  unmountAll();
});

const button = (name: string) =>
  [...container.querySelectorAll("button")].find((b) => b.textContent?.trim() === name) as HTMLButtonElement | undefined;
const text = () => container.textContent ?? "";
async function click(name: string) {
  const b = button(name);
  if (!b) throw new Error(`no button ${name}`);
  act(() => b.click());
  await settle();
}

const step = (remaining: number, short: string) => ({
  done: false,
  remaining,
  currentHash: short + "0".repeat(33),
  currentShortHash: short,
  currentMessage: `message of ${short}`,
  step: 1,
});

describe("the bisect panel", () => {
  it("runs from the fields to the first bad commit, keeping each mark with the commit it was given for", async () => {
    const marks: unknown[] = [];
    core.bisect_start = () => step(3, "aaaaaaa");
    core.bisect_mark = ({ mark }) => {
      marks.push(mark);
      return marks.length === 1 ? step(1, "bbbbbbb") : { done: true, culprit: "bbbbbbb1234567890", message: "bbbbbbb is the first bad commit" };
    };
    const onClose = vi.fn();
    act(() => root.render(<BisectPanel repoPath={REPO} onClose={onClose} />));
    expect(button("Start Bisect")?.disabled).toBe(true); // no good commit yet
    const [bad, good] = container.querySelectorAll("input");
    expect(bad.value).toBe("HEAD");
    typeInto(good, "  v1.0 ");
    await click("Start Bisect");
    expect(callsOf("bisect_start")).toEqual([{ repoPath: REPO, badCommit: "HEAD", goodCommit: "v1.0" }]);
    // One sentence, read as one: a blank between the count and the estimate.
    expect(text()).toContain("Bisecting: 3 revisions left to test (roughly 2 steps remaining)");

    await click("Bad");
    expect(text()).toContain("(roughly 0 steps remaining)");
    await click("Good");
    expect(marks).toEqual(["bad", "good"]);
    expect(text()).toContain("Bisect Complete");
    expect(container.querySelector("[data-culprit]")?.textContent).toBe("bbbbbbb");
    const history = [...container.querySelectorAll("li[data-mark]")].map((li) => li.textContent);
    expect(history).toEqual(["badaaaaaaamessage of aaaaaaa", "goodbbbbbbbmessage of bbbbbbb"]);

    core.bisect_reset = () => {
      throw new CommandFailure("bisect_reset", "cannot reset");
    };
    await click("Done");
    expect(onClose).toHaveBeenCalledTimes(1); // closes even when the reset fails
  });

  it("stays open with the error when the abort's reset fails, and closes once it works", async () => {
    core.bisect_reset = () => {
      throw new CommandFailure("bisect_reset", "reset refused");
    };
    const onClose = vi.fn();
    act(() => root.render(<BisectPanel repoPath={REPO} onClose={onClose} />));
    await click("Abort & Close");
    expect(onClose).not.toHaveBeenCalled();
    expect(container.querySelector('[role="alert"]')?.textContent).toContain("reset refused");
    core.bisect_reset = () => "";
    await click("Abort & Close");
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("the reflog panel", () => {
  const entry = (i: number, action: string) => ({
    selector: `HEAD@{${i}}`,
    hash: `${i}`.repeat(40),
    shortHash: `${i}`.repeat(7),
    action,
    date: 1_700_000_000,
  });

  it("asks for 200 entries and lists them with coloured actions", async () => {
    // The rows are virtualised: give the list a height to draw them in.
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(400);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
    core.get_reflog = () => ({ entries: [entry(0, "reset: moving to HEAD~1"), entry(1, "commit: Precious work")] });
    act(() => root.render(<ReflogPanel repoPath={REPO} onBack={() => {}} onCreateBranch={() => {}} />));
    await settle();
    expect(callsOf("get_reflog")).toEqual([{ repoPath: REPO, limit: 200 }]);
    const rows = [...container.querySelectorAll("[data-selector]")];
    expect(rows.map((r) => r.getAttribute("data-selector"))).toEqual(["HEAD@{0}", "HEAD@{1}"]);
    expect(rows[1].textContent).toContain("commit: Precious work");
    expect(rows[1].querySelector(".text-green-600")?.textContent).toBe("commit: Precious work");
    expect(rows[0].querySelector(".text-amber-600")?.textContent).toBe("reset: moving to HEAD~1");
  });

  it("shows an empty list after a failed load", async () => {
    core.get_reflog = () => {
      throw new CommandFailure("get_reflog", "no HEAD");
    };
    act(() => root.render(<ReflogPanel repoPath={REPO} onBack={() => {}} onCreateBranch={() => {}} />));
    await settle();
    expect(text()).toContain("No reflog entries");
  });

  it("shows the answer of the latest load when an older one arrives after it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(400);
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(800);
    const pending: ((v: unknown) => void)[] = [];
    core.get_reflog = () => new Promise((resolve) => pending.push(resolve));
    act(() => root.render(<ReflogPanel repoPath={REPO} onBack={() => {}} onCreateBranch={() => {}} />));
    await settle();
    act(() => fireEvent(REFRESH_EVENT, { repoPath: REPO, reason: "mutation", scopes: ["log"] }));
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(pending.length).toBe(2);
    pending[1]({ entries: [entry(0, "commit: newer")] });
    await settle();
    pending[0]({ entries: [entry(0, "commit: older")] });
    await settle();
    expect(text()).toContain("commit: newer");
    expect(text()).not.toContain("commit: older");
    vi.useRealTimers();
  });
});

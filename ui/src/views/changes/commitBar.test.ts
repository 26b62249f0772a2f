import { afterEach, describe, expect, it, vi } from "vitest";
import {
  clearCommitBarOpenRequest,
  commitBarOpenRequested,
  guardedCommitBarToggle,
  registerCommitBarToggle,
  requestCommitBarOpen,
  resetCommitBarForTests,
  toggleCommitBarDirect,
} from "./commitBar";

afterEach(() => resetCommitBarForTests());

describe("commit bar toggle", () => {
  it("reports false and does nothing without a mounted panel", () => {
    expect(toggleCommitBarDirect()).toBe(false);
    expect(guardedCommitBarToggle(1000)).toBe(false);
  });

  it.each([
    { name: "two deliveries of one press", times: [1000, 1050], toggles: 1 },
    { name: "exactly 100 ms apart", times: [1000, 1100], toggles: 2 },
    { name: "a burst measured from the last real toggle", times: [1000, 1060, 1099, 1120], toggles: 2 },
    { name: "slow presses", times: [1000, 2000, 3000], toggles: 3 },
  ])("$name toggles $toggles time(s)", ({ times, toggles }) => {
    const toggle = vi.fn();
    registerCommitBarToggle(toggle);
    for (const t of times) expect(guardedCommitBarToggle(t)).toBe(true);
    expect(toggle).toHaveBeenCalledTimes(toggles);
  });

  it("shares one last-toggle time between the direct toggle and the event", () => {
    // The page's clock is held, so "right after" does not depend on how busy the machine is.
    vi.useFakeTimers({ toFake: ["performance"] });
    try {
      const toggle = vi.fn();
      registerCommitBarToggle(toggle);
      expect(toggleCommitBarDirect()).toBe(true);
      // The event of the same key press arrives right after the direct call.
      expect(guardedCommitBarToggle(performance.now())).toBe(true);
      expect(toggle).toHaveBeenCalledTimes(1);
      vi.advanceTimersByTime(100);
      expect(toggleCommitBarDirect()).toBe(true);
      expect(toggle).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("lets an unmounting panel give up only its own toggle", () => {
    const first = vi.fn();
    const second = vi.fn();
    const releaseFirst = registerCommitBarToggle(first);
    registerCommitBarToggle(second);
    releaseFirst(); // the old panel unmounts after the new one mounted
    guardedCommitBarToggle(5000);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
  });
});

describe("commit bar open request", () => {
  it("waits for the next panel and is gone once that panel has taken it", () => {
    expect(commitBarOpenRequested()).toBe(false);
    requestCommitBarOpen();
    requestCommitBarOpen();
    expect(commitBarOpenRequested()).toBe(true);
    clearCommitBarOpenRequest();
    expect(commitBarOpenRequested()).toBe(false);
  });
});

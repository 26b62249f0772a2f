import { beforeEach, describe, expect, it, vi } from "vitest";
import { readFlag, readJson, writeFlag, writeJson, writeJsonDeferred } from "./storage";

beforeEach(() => window.localStorage.clear());

describe("storage helpers", () => {
  it.each([
    ["true", true],
    ["1", true],
    ["false", false],
    ["yes", false],
    ["", false],
  ])("reads the stored flag %j as %s", (text, value) => {
    window.localStorage.setItem("k", text);
    expect(readFlag("k", !value)).toBe(value);
  });

  it("reads an absent flag as the fallback and writes true/false", () => {
    expect(readFlag("k")).toBe(false);
    expect(readFlag("k", true)).toBe(true);
    writeFlag("k", true);
    expect(window.localStorage.getItem("k")).toBe("true");
  });

  it("reads unparsable JSON as the fallback, and the next write replaces it", () => {
    window.localStorage.setItem("k", "{oops");
    expect(readJson("k", { a: 1 })).toEqual({ a: 1 });
    writeJson("k", [1, 2]);
    expect(readJson("k", null)).toEqual([1, 2]);
  });

  it.each([
    ["is full", () => ({ getItem: () => null, setItem: () => { throw new DOMException("full", "QuotaExceededError"); }, removeItem: () => {} })],
    ["is disabled", () => { throw new DOMException("denied", "SecurityError"); }],
  ])("never raises when storage %s", (_name, storage) => {
    const original = Object.getOwnPropertyDescriptor(window, "localStorage");
    Object.defineProperty(window, "localStorage", { configurable: true, get: storage });
    try {
      expect(() => writeJson("k", 1)).not.toThrow();
      expect(() => writeFlag("k", true)).not.toThrow();
      expect(readFlag("k", true)).toBe(true);
      expect(readJson("k", "fallback")).toBe("fallback");
    } finally {
      if (original) Object.defineProperty(window, "localStorage", original);
      else delete (window as { localStorage?: Storage }).localStorage;
    }
  });

  it("writes deferred values later, once, with the latest value per key", () => {
    vi.useFakeTimers();
    try {
      writeJsonDeferred("a", 1);
      writeJsonDeferred("a", 2);
      writeJsonDeferred("b", "x");
      expect(window.localStorage.getItem("a")).toBeNull();
      expect(vi.getTimerCount()).toBe(1);
      vi.runAllTimers();
    } finally {
      vi.useRealTimers();
    }
    expect(window.localStorage.getItem("a")).toBe("2");
    expect(window.localStorage.getItem("b")).toBe('"x"');
  });
});

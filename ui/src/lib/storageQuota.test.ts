import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetStorageFullForTests, setStorageFullReporter, writeJson, writeText } from "./storage";

/** A local storage that holds at most `capacity` characters (keys and values) and then refuses. */
class FakeStorage implements Storage {
  private items = new Map<string, string>();
  constructor(private readonly capacity: number) {}
  get length() {
    return this.items.size;
  }
  key(i: number) {
    return [...this.items.keys()][i] ?? null;
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    let used = key.length + value.length;
    for (const [k, v] of this.items) if (k !== key) used += k.length + v.length;
    if (used > this.capacity) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  clear() {
    this.items.clear();
  }
  keys() {
    return [...this.items.keys()];
  }
}

let fake: FakeStorage;
const original = Object.getOwnPropertyDescriptor(window, "localStorage");
const reported: string[] = [];

function useStorage(capacity: number) {
  fake = new FakeStorage(capacity);
  Object.defineProperty(window, "localStorage", { configurable: true, get: () => fake });
}

beforeEach(() => {
  reported.length = 0;
  resetStorageFullForTests();
  setStorageFullReporter((key) => reported.push(key));
});
afterEach(() => {
  setStorageFullReporter(null);
  if (original) Object.defineProperty(window, "localStorage", original);
});

describe("full local storage", () => {
  it("gives up the GitHub caches so the session is still written, without a report", () => {
    useStorage(2_000);
    fake.setItem("korvane:gh:issues:/r/a", "x".repeat(900));
    fake.setItem("korvane:gh:runs:/r/b", "x".repeat(900));
    fake.setItem("korvane:layout:/r/a", "{}");
    expect(writeJson("korvane:session", { tabs: ["y".repeat(600)], activeTabId: null })).toBe(true);
    expect(fake.getItem("korvane:session")).toContain("yyy");
    expect(fake.keys().filter((k) => k.startsWith("korvane:gh:"))).toEqual([]);
    // What only the page knows stays.
    expect(fake.getItem("korvane:layout:/r/a")).toBe("{}");
    expect(reported).toEqual([]);
  });

  it("gives up GitHub's caches before the core's, and only as many kinds as it takes", () => {
    useStorage(2_000);
    fake.setItem("korvane:sidebar:branches:/r/a", "s".repeat(500));
    fake.setItem("korvane:gh:stats:/r/a", "g".repeat(900));
    writeText("korvane:workspaces", "w".repeat(800));
    expect(fake.getItem("korvane:workspaces")).not.toBeNull();
    expect(fake.getItem("korvane:gh:stats:/r/a")).toBeNull();
    expect(fake.getItem("korvane:sidebar:branches:/r/a")).not.toBeNull();
  });

  it("a cache never pushes out the page's own keys, and is not kept when it cannot fit", () => {
    useStorage(1_000);
    fake.setItem("korvane:session", "s".repeat(700));
    fake.setItem("korvane:gh:labels:/r/a", "old");
    expect(writeText("korvane:gh:labels:/r/a", "n".repeat(500))).toBe(false);
    expect(fake.getItem("korvane:session")).toHaveLength(700);
    // The old copy would paint stale data next time.
    expect(fake.getItem("korvane:gh:labels:/r/a")).toBeNull();
    expect(reported).toEqual([]);
  });

  it("reports once when even without caches the page's own keys do not fit", () => {
    useStorage(500);
    fake.setItem("korvane:gh:runs:/r/a", "x".repeat(100));
    expect(writeText("korvane:session", "s".repeat(600))).toBe(false);
    expect(writeText("korvane:workspaces", "w".repeat(600))).toBe(false);
    writeJson("korvane:session", { big: "b".repeat(600) });
    expect(reported).toEqual(["korvane:session"]);
    // Smaller writes still go through.
    expect(writeText("korvane:session", "{}")).toBe(true);
  });

  it("shows the report as an error toast recorded in the history", async () => {
    vi.resetModules();
    const storage = await import("./storage");
    const errors = await import("./errors");
    useStorage(100);
    storage.writeText("korvane:session", "s".repeat(200));
    const history = errors.errorHistory();
    expect(history[0]?.title).toBe(errors.STORAGE_FULL_TITLE);
    expect(history[0]?.message).toMatch(/can no longer be saved/);
  });
});

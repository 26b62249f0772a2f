import { afterEach, describe, expect, it, vi } from "vitest";
import { writeFlag } from "@/lib/storage";
import { AiRequestSequence } from "./ai";

vi.mock("@/lib/ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/lib/ipc")>()),
  call: vi.fn(() => Promise.resolve(null)),
}));
const { call } = await import("@/lib/ipc");

interface Deferred<T> {
  promise: Promise<T>;
  resolve: (v: T) => void;
  reject: (e: unknown) => void;
}
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setUp() {
  const answers: Deferred<string>[] = [];
  const invoke = vi.fn(() => {
    const d = deferred<string>();
    answers.push(d);
    return d.promise;
  });
  const state = { generating: false, error: null as string | null };
  const onSuccess = vi.fn();
  const onError = vi.fn();
  const seq = new AiRequestSequence<{ repoPath: string }, string>("generate_commit_message", invoke, {
    options: () => ({ operation: "commit-message", repoPath: "/r/demo", onSuccess, onError }),
    setGenerating: (g) => (state.generating = g),
    setError: (e) => (state.error = e),
  });
  return { seq, answers, state, onSuccess, onError };
}

function loggedMessages(): string[] {
  return vi.mocked(call).mock.calls
    .filter(([cmd]) => cmd === "append_debug_log")
    .map(([, args]) => (args as { line: string }).line.replace(/^\[[^\]]+\] /, ""));
}

afterEach(() => {
  localStorage.clear();
  vi.mocked(call).mockClear();
});

describe("AiRequestSequence", () => {
  it("fills the form only from the latest of two overlapping requests", async () => {
    const { seq, answers, state, onSuccess } = setUp();
    const first = seq.generate({ repoPath: "/r/demo" });
    const second = seq.generate({ repoPath: "/r/demo" });
    answers[1].resolve("second");
    expect(await second).toBe("second");
    expect(state.generating).toBe(false);
    answers[0].resolve("first");
    expect(await first).toBeUndefined();
    expect(onSuccess).toHaveBeenCalledTimes(1);
    expect(onSuccess).toHaveBeenCalledWith("second");
  });

  it("keeps generating while the latest request still runs, whatever the older one does", async () => {
    const { seq, answers, state, onError } = setUp();
    const first = seq.generate({ repoPath: "/r/demo" });
    void seq.generate({ repoPath: "/r/demo" });
    answers[0].reject(new Error("timeout"));
    await first;
    expect(state.generating).toBe(true);
    expect(state.error).toBeNull();
    expect(onError).not.toHaveBeenCalled();
  });

  it("keeps the latest failure's text and hands it on", async () => {
    const { seq, answers, state, onError } = setUp();
    const run = seq.generate({ repoPath: "/r/demo" });
    answers[0].reject({ code: "NETWORK_ERROR", message: "offline" });
    expect(await run).toBeUndefined();
    expect(state).toEqual({ generating: false, error: "offline" });
    expect(onError).toHaveBeenCalledWith("offline");
  });

  it("writes the debug-log lines of each outcome while logging is on", async () => {
    writeFlag("korvane:debugLogging", true);
    const { seq, answers } = setUp();
    const a = seq.generate({ repoPath: "/r/demo" });
    const b = seq.generate({ repoPath: "/r/demo" });
    const c = seq.generate({ repoPath: "/r/demo" });
    answers[0].resolve("old");
    answers[1].reject(new Error("old failure"));
    answers[2].resolve("new");
    await Promise.all([a, b, c]);
    const lines = loggedMessages().map((l) => l.replace(/ \{.*$/, ""));
    expect(lines).toEqual([
      "[ai] Generating AI response",
      "[ai] Generating AI response",
      "[ai] Generating AI response",
      "[ai] AI response discarded (superseded)",
      "[ai] AI error discarded (superseded)",
      "[ai] AI response received",
    ]);
    expect(loggedMessages()[0]).toContain('"repo":"demo","operation":"commit-message","command":"generate_commit_message"');
  });
});

import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { call } from "./ipc";
import { resetQueriesForTests, useCommandQuery, type CommandQuery } from "./query";

vi.mock("./ipc", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./ipc")>()),
  call: vi.fn(),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The core's answers, each held until the test settles it, in the order the calls came.
let pending: Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }>;
let container: HTMLDivElement;
let root: Root;
let seen: CommandQuery<string[]>;

function Probe({ report }: { report: (query: CommandQuery<string[]>) => void }) {
  const query = useCommandQuery("list_tracked_files", { repoPath: "/r" });
  useEffect(() => report(query));
  return null;
}

beforeEach(() => {
  pending = [];
  vi.mocked(call).mockImplementation((() => new Promise((resolve, reject) => pending.push({ resolve, reject }))) as typeof call);
  container = document.createElement("div");
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  resetQueriesForTests();
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));
const shown = () => ({ data: seen.data, error: seen.error, loading: seen.loading, settled: seen.settled });

describe("useCommandQuery", () => {
  it("shows the newest answer, keeps it over a failed reload, and runs reloads asked during a run once", async () => {
    act(() =>
      root.render(
        <Probe
          report={(query) => {
            seen = query;
          }}
        />,
      ),
    );
    await settle();
    expect(pending).toHaveLength(1);
    expect(shown()).toEqual({ data: undefined, error: undefined, loading: true, settled: false });

    void seen.reload();
    void seen.reload();
    await settle();
    expect(pending).toHaveLength(1);

    await act(async () => pending[0].resolve(["old.txt"]));
    await settle();
    expect(pending).toHaveLength(2);
    expect(shown()).toEqual({ data: ["old.txt"], error: undefined, loading: true, settled: true });

    await act(async () => pending[1].resolve(["new.txt"]));
    await settle();
    expect(shown()).toEqual({ data: ["new.txt"], error: undefined, loading: false, settled: true });

    // An optimistic value shows before any answer; the next answer is the authority.
    act(() => seen.setData((files) => [...(files ?? []), "added.txt"]));
    await settle();
    expect(seen.data).toEqual(["new.txt", "added.txt"]);

    const failure = { code: "INTERNAL", message: "boom" };
    void seen.reload();
    await settle();
    await act(async () => pending[2].reject(failure));
    await settle();
    expect(shown()).toEqual({ data: ["new.txt", "added.txt"], error: failure, loading: false, settled: true });
    expect(pending).toHaveLength(3);
  });
});

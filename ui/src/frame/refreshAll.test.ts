import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetIpcForTests } from "@/lib/ipc";
import { singleFlight } from "@/lib/refresh";
import { DASHBOARD_PATH, type Tab } from "@/state/tabs";
import { fetchAllRepos } from "./refreshAll";

interface Pending {
  repoPath: string;
  settle: (ok: boolean) => void;
}

/** A shell whose fetches stay open until the test settles them; emitted events are recorded. */
function installShell() {
  const fetches: Pending[] = [];
  const emitted: { event: string; payload: { repoPath: string; reason: string } }[] = [];
  window.webkit = {
    messageHandlers: {
      korvane: {
        postMessage: ({ cmd, args }: { cmd: string; args: unknown }) => {
          if (cmd === "event:emit") {
            emitted.push(args as (typeof emitted)[number]);
            return Promise.resolve({ ok: true, value: null });
          }
          if (cmd !== "fetch_remote") return Promise.resolve({ ok: false, error: `Command ${cmd} not found` });
          return new Promise((resolve) => {
            fetches.push({
              repoPath: (args as { repoPath: string }).repoPath,
              settle: (ok) =>
                resolve(ok ? { ok: true, value: {} } : { ok: false, error: { code: "NETWORK_ERROR", message: "offline" } }),
            });
          });
        },
      },
    },
  };
  return { fetches, emitted };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const tabs = (...paths: string[]): Tab[] => paths.map((repoPath, i) => ({ id: `t${i}`, repoPath }));

beforeEach(() => resetIpcForTests());
afterEach(() => {
  delete window.webkit;
});

describe("fetchAllRepos", () => {
  it("fetches each open repository once, all at the same time, and announces only the fetched ones", async () => {
    const { fetches, emitted } = installShell();
    let done = false;
    const run = fetchAllRepos(tabs(DASHBOARD_PATH, "/r/a", "/r/b", "/r/a", "/r/c")).then(() => (done = true));
    await flush();
    expect(fetches.map((f) => f.repoPath)).toEqual(["/r/a", "/r/b", "/r/c"]);

    fetches[1].settle(false);
    fetches[0].settle(true);
    await flush();
    expect(done).toBe(false);
    fetches[2].settle(true);
    await run;

    expect(emitted.map((e) => [e.event, e.payload.repoPath, e.payload.reason])).toEqual([
      ["korvane:refresh", "/r/a", "remote-fetched"],
      ["korvane:refresh", "/r/c", "remote-fetched"],
    ]);
  });

  it("behind a single-flight runner, requests during a run give exactly one more run", async () => {
    const { fetches } = installShell();
    const flight = singleFlight(() => fetchAllRepos(tabs("/r/a")));
    flight.trigger();
    flight.trigger();
    flight.trigger();
    await flush();
    expect(fetches).toHaveLength(1);
    fetches[0].settle(true);
    await flush();
    await flush();
    expect(fetches).toHaveLength(2);
    fetches[1].settle(false);
    await flush();
    await flush();
    expect(fetches).toHaveLength(2);
    expect(flight.running).toBe(false);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { resetQueriesForTests } from "@/lib/query";
import { callsOf, installFakeCore, resetFakeCore } from "@/test/fakeCore";
import { cloneAddress, findRepoRemoteUrl, pointsAt, renameOutcome, rewriteRemotes, rewriteRemoteUrl } from "./remotes";

vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal)));

beforeEach(() => resetQueriesForTests());
afterEach(() => resetFakeCore());

describe("remote address rewrite", () => {
  it.each([
    ["https://github.com/owner/repo.git", "https://github.com/owner/renamed.git"],
    ["https://github.com/owner/repo", "https://github.com/owner/renamed"],
    ["https://github.com/owner/repo/", "https://github.com/owner/renamed/"],
    ["https://user@github.com/owner/repo.git", "https://user@github.com/owner/renamed.git"],
    ["git@github.com:owner/repo.git", "git@github.com:owner/renamed.git"],
    ["git@github.com:Owner/Repo.git", "git@github.com:owner/renamed.git"],
    ["ssh://git@github.com/owner/repo.git", "ssh://git@github.com/owner/renamed.git"],
    ["HTTPS://GitHub.com/OWNER/REPO.GIT", "HTTPS://GitHub.com/owner/renamed.GIT"],
    // other repositories whose address merely contains owner/repo
    ["https://github.com/owner/repo-tools.git", null],
    ["git@github.com:owner/repo-tools.git", null],
    ["https://github.com/owner/repo.github.io.git", null],
    ["https://github.com/other-owner/repo.git", null],
    ["https://github.com/xowner/repo.git", null],
    ["https://github.com/owner/repo.git/extra", null],
    // another host
    ["https://notgithub.com/owner/repo.git", null],
    ["https://github.com.evil.example/owner/repo.git", null],
    ["https://gitlab.com/owner/repo.git", null],
    ["/srv/git/owner/repo.git", null],
  ])("%s → %s", (url, rewritten) => {
    expect(rewriteRemoteUrl(url, "owner/repo", "owner/renamed")).toBe(rewritten);
  });

  it("treats the names as text, not patterns", () => {
    expect(rewriteRemoteUrl("https://github.com/owner/myXrepo.git", "owner/my.repo", "owner/x")).toBeNull();
    expect(rewriteRemoteUrl("https://github.com/owner/my.repo.git", "owner/my.repo", "owner/x")).toBe("https://github.com/owner/x.git");
  });

  it("a transfer moves the owner and keeps the rest", () => {
    expect(rewriteRemoteUrl("git@github.com:old-org/repo.git", "old-org/repo", "new-org/repo")).toBe("git@github.com:new-org/repo.git");
    expect(rewriteRemoteUrl("https://github.com/old-org/repo.git", "old-org/repo", "old-org/repo")).toBeNull();
  });

  it("recognises the repository's own remotes only", () => {
    expect(pointsAt("git@github.com:owner/repo.git", "owner/repo")).toBe(true);
    expect(pointsAt("git@github.com:owner/repo-tools.git", "owner/repo")).toBe(false);
  });

  it("shows the clone address in the remote's form", () => {
    expect(cloneAddress("git@github.com:o/r.git", "o", "n")).toBe("git@github.com:o/n.git");
    expect(cloneAddress("https://github.com/o/r.git", "o", "n")).toBe("https://github.com/o/n.git");
    expect(cloneAddress(null, "o", "n")).toBe("https://github.com/o/n.git");
  });
});

describe("rewriting the local remotes", () => {
  const urls: Record<string, string> = {
    origin: "git@github.com:owner/repo.git",
    tools: "https://github.com/owner/repo-tools.git",
    mirror: "https://github.com/owner/repo",
    broken: "https://github.com/owner/repo.git",
  };

  function core(failSet: string[] = []) {
    installFakeCore({
      get_remotes: () => Object.keys(urls).map((name) => ({ name, branches: [] })),
      get_remote_url: ({ name }) => urls[name as string],
      set_remote_url: ({ name, url }) => {
        if (failSet.includes(name as string)) throw new CommandFailure("set_remote_url", { code: "git", message: "could not lock config file" });
        return url;
      },
    });
  }

  it("changes only the remotes of the repository and names those that failed", async () => {
    core(["broken"]);
    const result = await rewriteRemotes("/r", "owner/repo", "owner/renamed");
    expect(result).toEqual({ updated: ["origin", "mirror"], failed: ["broken"] });
    expect(callsOf("set_remote_url")).toEqual([
      { repoPath: "/r", name: "origin", url: "git@github.com:owner/renamed.git" },
      { repoPath: "/r", name: "mirror", url: "https://github.com/owner/renamed" },
      { repoPath: "/r", name: "broken", url: "https://github.com/owner/renamed.git" },
    ]);
  });

  it("picks the repository's own remote for the preview, not one that only contains its name", async () => {
    installFakeCore({
      get_remotes: () => [{ name: "tools", branches: [] }, { name: "origin", branches: [] }],
      get_remote_url: ({ name }) => urls[name as string],
    });
    expect(await findRepoRemoteUrl("/r", "owner/repo")).toBe("git@github.com:owner/repo.git");
  });

  it("rewrites from the address git has now, and the preview then reads the new one", async () => {
    const now: Record<string, string> = { origin: "git@github.com:owner/repo.git" };
    installFakeCore({
      get_remotes: () => Object.keys(now).map((name) => ({ name, branches: [] })),
      get_remote_url: ({ name }) => now[name as string],
      set_remote_url: ({ name, url }) => (now[name as string] = url as string),
    });
    expect(await findRepoRemoteUrl("/r", "owner/repo")).toBe("git@github.com:owner/repo.git");
    // Changed outside the page since that read, with no announcement in between.
    now.origin = "https://github.com/owner/repo.git";
    expect(await rewriteRemotes("/r", "owner/repo", "owner/renamed")).toEqual({ updated: ["origin"], failed: [] });
    expect(callsOf("set_remote_url")).toEqual([{ repoPath: "/r", name: "origin", url: "https://github.com/owner/renamed.git" }]);
    expect(await findRepoRemoteUrl("/r", "owner/renamed")).toBe("https://github.com/owner/renamed.git");
  });

  it.each([
    [{ updated: ["origin"], failed: [] }, false, 'Renamed to "renamed". Remote URLs updated.'],
    [{ updated: [], failed: [] }, false, 'Renamed to "renamed".'],
    [{ updated: ["origin"], failed: ["broken"] }, true, 'Renamed to "renamed". Could not update remote broken — you may need to update it manually.'],
    [{ updated: [], failed: ["a", "b"] }, true, 'Renamed to "renamed". Could not update remotes a, b — you may need to update them manually.'],
    [null, true, 'Renamed to "renamed". Could not update remote URLs — you may need to update them manually.'],
  ])("rename outcome %j", (rewrite, warning, description) => {
    expect(renameOutcome("renamed", rewrite)).toEqual({ warning, description });
  });
});

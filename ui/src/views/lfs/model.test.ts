import { describe, expect, it } from "vitest";
import { CommandFailure } from "@/lib/ipc";
import { fileName, lfsTransferFailure, prunedCount, pruneToast } from "./model";

describe("prune report", () => {
  it.each([
    ["prune: 5 local objects, 2 retained\n3 pruned", 3, "Pruned 3 objects"],
    ["1 pruned", 1, "Pruned 1 object"],
    ["Deleting objects... 1,204 pruned, done", 1204, "Pruned 1204 objects"],
    ["prune: 4 local objects, 4 retained, done.", 0, "Nothing to prune"],
    ["prune: 3 local objects, 2 retained, done.\nprune: Deleting objects: 100% (1/1), done.", 1, "Pruned 1 object"],
    ["prune: 9 local objects, 2 retained, done.\nprune: Deleting objects: 100% (7/7), done.", 7, "Pruned 7 objects"],
    ["0 pruned", 0, "Nothing to prune"],
    ["", 0, "Nothing to prune"],
  ])("%j counts %i", (output, n, title) => {
    expect(prunedCount(output)).toBe(n);
    expect(pruneToast(output).title).toBe(title);
  });

  it("describes a removal with the tool's text and an empty prune with why", () => {
    expect(pruneToast("2 pruned")).toEqual({ title: "Pruned 2 objects", description: "2 pruned" });
    expect(pruneToast(undefined)).toEqual({
      title: "Nothing to prune",
      description: "All cached objects are still referenced by local branches",
    });
  });
});

describe("fileName", () => {
  it.each([
    ["assets/img/logo.psd", "logo.psd"],
    ["logo.psd", "logo.psd"],
    ["dir/", "dir"],
  ])("%s → %s", (path, name) => expect(fileName(path)).toBe(name));
});

describe("a failed transfer's message", () => {
  const failure = (kind: string, message: string) =>
    new CommandFailure("lfs_push", { code: "INTERNAL", message: JSON.stringify({ kind, message }) });
  it.each([
    [
      failure("unknown", 'Invalid remote name "origin": invalid remote name: "/r/origin"'),
      "push",
      'No remote "origin" to push LFS objects to',
    ],
    [failure("unknown", 'Invalid remote name "up": x'), "fetch", 'No remote "up" to fetch LFS objects from'],
    [failure("unknown", "batch response: object missing"), "pull", "batch response: object missing"],
    [failure("auth", "Authentication required"), "push", "Authentication with the LFS server failed: Authentication required"],
    [failure("network", "dial tcp: refused"), "fetch", "Could not reach the LFS server: dial tcp: refused"],
    [failure("quotaExceeded", ""), "push", "The LFS server's storage quota is exceeded"],
  ] as const)("%#: %s", (error, op, shown) => {
    expect(lfsTransferFailure(error, op)).toBe(shown);
  });

  it("passes any other failure on as it came", () => {
    const plain = new CommandFailure("lfs_push", { code: "INTERNAL", message: "Failed to start git lfs" });
    const listed = new CommandFailure("lfs_push", { code: "INTERNAL", message: "[1,2]" });
    expect(lfsTransferFailure(plain, "push")).toBe(plain);
    expect(lfsTransferFailure(listed, "push")).toBe(listed);
  });
});

import { describe, expect, it } from "vitest";
import { fileName, prunedCount, pruneToast } from "./model";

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

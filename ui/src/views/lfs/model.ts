// The rules of the Git LFS panel that need no screen: reading prune's report and naming files.

function count(text: string): number {
  const n = Number.parseInt(text.replace(/,/g, ""), 10);
  return Number.isFinite(n) ? n : 0;
}

/**
 * How many objects a prune removed: the number before " pruned" in its output; git-lfs 3
 * reports removals only as its progress line "Deleting objects: 100% (k/n)", whose n counts
 * too. Neither there: 0.
 */
export function prunedCount(output: string | null | undefined): number {
  const text = output ?? "";
  const pruned = /(\d[\d,]*)\s+pruned/.exec(text);
  if (pruned) return count(pruned[1]);
  const deleting = /Deleting objects:[^\n]*\(\d+\/(\d+)\)/.exec(text);
  return deleting ? count(deleting[1]) : 0;
}

/** The success toast of a prune. */
export function pruneToast(output: string | null | undefined): { title: string; description: string } {
  const n = prunedCount(output);
  if (n > 0) return { title: `Pruned ${n} object${n === 1 ? "" : "s"}`, description: output ?? "" };
  return { title: "Nothing to prune", description: "All cached objects are still referenced by local branches" };
}

/** The last segment of a repository path. */
export function fileName(path: string): string {
  const parts = path.split("/").filter((p) => p !== "");
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

export type LfsTransfer = "pull" | "push" | "fetch";

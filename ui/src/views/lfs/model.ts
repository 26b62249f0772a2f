// The rules of the Git LFS panel that need no screen: reading prune's report and naming files.

import { errorMessage } from "@/lib/errors";

/**
 * The patterns typed into the track field: one per comma-separated part, trimmed, empty
 * parts and repeats dropped. "*.psd, *.mp4" is two patterns, never one containing a comma.
 */
export function splitLfsPatterns(text: string): string[] {
  const out: string[] = [];
  for (const part of text.split(",")) {
    const pattern = part.trim();
    if (pattern !== "" && !out.includes(pattern)) out.push(pattern);
  }
  return out;
}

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

const KIND_LEADS: Record<string, string> = {
  auth: "Authentication with the LFS server failed",
  quotaExceeded: "The LFS server's storage quota is exceeded",
  network: "Could not reach the LFS server",
  notInstalled: "Git LFS is not installed",
};

/**
 * What a failed LFS transfer tells the user. The core sends the failure class and git-lfs's
 * own words as a JSON text ({"kind", "message"}), which is no message to show: the class
 * becomes a sentence and git-lfs's reason follows it. A remote that does not exist is named.
 * Any other failure is given back as it came.
 */
export function lfsTransferFailure(error: unknown, op: "fetch" | "pull" | "push"): unknown {
  let body: unknown;
  try {
    body = JSON.parse(errorMessage(error));
  } catch {
    return error;
  }
  if (typeof body !== "object" || body === null) return error;
  const { kind, message } = body as { kind?: unknown; message?: unknown };
  if (typeof kind !== "string" || typeof message !== "string") return error;
  const remote = /invalid remote name "([^"]*)"/i.exec(message);
  if (remote) {
    return op === "push"
      ? `No remote "${remote[1]}" to push LFS objects to`
      : `No remote "${remote[1]}" to ${op} LFS objects from`;
  }
  const lead = KIND_LEADS[kind];
  if (lead === undefined) return message === "" ? `git-lfs ${op} failed` : message;
  return message === "" ? lead : `${lead}: ${message}`;
}

// A push the remote turned down, as the core describes it in the error's details, and the
// way forward worded for the user: pull the remote's commits in, or (after rewriting our own
// pushed commits) replace the remote branch with a push guarded by a lease.

import { pushRefusalDetails } from "./errors";

export type PushRefusalKind = "non-fast-forward" | "fetch-first" | "stale-lease";

export interface PushRefusal {
  kind: PushRefusalKind;
  branch: string;
  remote: string;
  remoteBranch: string;
}

const KINDS: readonly string[] = ["non-fast-forward", "fetch-first", "stale-lease"];

/** The refusal an error describes, or null for any other failure. */
export function pushRefusalOf(error: unknown): PushRefusal | null {
  const details = pushRefusalDetails(error);
  if (details === null) return null;
  // Read as unknown still: the reader vouches for the keys, and an empty name offers nothing.
  const { rejected, branch, remote, remoteBranch }: Record<string, unknown> = details;
  if (typeof rejected !== "string" || !KINDS.includes(rejected)) return null;
  if (typeof branch !== "string" || typeof remote !== "string" || typeof remoteBranch !== "string") return null;
  if (!branch || !remote || !remoteBranch) return null;
  return { kind: rejected as PushRefusalKind, branch, remote, remoteBranch };
}

/** "origin/topic": where the refused push went. */
export function refusedTarget(r: PushRefusal): string {
  return `${r.remote}/${r.remoteBranch}`;
}

/** What happened, in one sentence. */
export function refusalSentence(r: PushRefusal): string {
  const target = refusedTarget(r);
  switch (r.kind) {
    case "non-fast-forward":
      return `${target} has commits that ${r.branch} no longer has, so the push was refused.`;
    case "fetch-first":
      return `${target} has commits that are not in ${r.branch} yet, so the push was refused.`;
    case "stale-lease":
      return `${target} has commits that ${r.branch} never contained, so the push with lease was refused to keep them.`;
  }
}

/** Which way forward fits: after a rewrite of our own commits the lease push, else a pull. */
export function refusalAdvice(r: PushRefusal): string {
  if (r.kind === "non-fast-forward") {
    return `If you rebased or amended ${r.branch}, push with lease to replace ${refusedTarget(r)}. If someone else pushed to it, pull first.`;
  }
  return `Pull to bring those commits into ${r.branch}, then push again.`;
}

/** The lease push is offered only where it can succeed: our own history was rewritten. */
export function offersLease(r: PushRefusal): boolean {
  return r.kind === "non-fast-forward";
}

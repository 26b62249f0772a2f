// Local remotes that point at the repository on GitHub, and rewriting them after a rename or a
// transfer. A remote counts only when its address ends with the repository's own path, so a
// rename of owner/repo leaves a remote of owner/repo-tools (or of another host) alone.

import { readRemotes, readRemoteUrl, setRemoteUrl } from "@/data/repoSettings";

/** The public GitHub host of clone addresses. */
export const GITHUB_HOST = "github.com";

const escapeRe = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

function addressPattern(fullName: string, host: string): RegExp {
  // The host starts the address or follows "//" or "user@"; the repository path ends it, with at
  // most ".git" and a "/" after it.
  return new RegExp(`^(.*(?:^|[/@])${escapeRe(host)}[:/])${escapeRe(fullName)}((?:\\.git)?/?)$`, "i");
}

/** Whether `url` is an address of `fullName` (owner/name) on `host`. */
export function pointsAt(url: string, fullName: string, host = GITHUB_HOST): boolean {
  return addressPattern(fullName, host).test(url.trim());
}

/**
 * `url` with the repository `oldFullName` replaced by `newFullName`, keeping the scheme, user,
 * host, separator and any ".git" or "/" after it; null when `url` is not an address of the old
 * repository or would not change.
 */
export function rewriteRemoteUrl(url: string, oldFullName: string, newFullName: string, host = GITHUB_HOST): string | null {
  const m = addressPattern(oldFullName, host).exec(url.trim());
  if (!m) return null;
  const next = `${m[1]}${newFullName}${m[2]}`;
  return next === url ? null : next;
}

export interface RemoteRewrite {
  /** Remotes whose address now names the new repository. */
  updated: string[];
  /** Remotes whose address could not be read or written. */
  failed: string[];
}

/** Points every local remote of the old repository at the new one; one failure stops no other. */
export async function rewriteRemotes(repoPath: string, oldFullName: string, newFullName: string): Promise<RemoteRewrite> {
  const result: RemoteRewrite = { updated: [], failed: [] };
  // What git has now: a remote changed since an earlier read is rewritten from its new address.
  const remotes = await readRemotes(repoPath, { fresh: true });
  for (const { name } of remotes) {
    try {
      const url = await readRemoteUrl(repoPath, name, { fresh: true });
      const next = rewriteRemoteUrl(url, oldFullName, newFullName);
      if (next === null) continue;
      await setRemoteUrl(repoPath, name, next);
      result.updated.push(name);
    } catch {
      result.failed.push(name);
    }
  }
  return result;
}

/**
 * The address shown as the clone preview: the first remote that points at the repository, else
 * the first remote's; null without remotes.
 */
export async function findRepoRemoteUrl(repoPath: string, fullName: string): Promise<string | null> {
  const remotes = await readRemotes(repoPath);
  let first: string | null = null;
  for (const { name } of remotes) {
    try {
      const url = await readRemoteUrl(repoPath, name);
      if (pointsAt(url, fullName)) return url;
      first ??= url;
    } catch {
      // an unreadable remote is skipped
    }
  }
  return first;
}

/** The clone address of `owner/name`, in the SSH form when the remote uses it. */
export function cloneAddress(remoteUrl: string | null, owner: string, name: string): string {
  const ssh = remoteUrl !== null && remoteUrl.startsWith(`git@`);
  return ssh ? `git@${GITHUB_HOST}:${owner}/${name}.git` : `https://${GITHUB_HOST}/${owner}/${name}.git`;
}

/** The description of the rename's success or partial success. */
export function renameOutcome(newName: string, rewrite: RemoteRewrite | null): { warning: boolean; description: string } {
  const renamed = `Renamed to "${newName}".`;
  if (rewrite === null) return { warning: true, description: `${renamed} Could not update remote URLs — you may need to update them manually.` };
  if (rewrite.failed.length > 0) {
    const names = rewrite.failed.join(", ");
    return { warning: true, description: `${renamed} Could not update ${rewrite.failed.length === 1 ? "remote" : "remotes"} ${names} — you may need to update ${rewrite.failed.length === 1 ? "it" : "them"} manually.` };
  }
  if (rewrite.updated.length === 0) return { warning: false, description: renamed };
  return { warning: false, description: `${renamed} Remote URLs updated.` };
}

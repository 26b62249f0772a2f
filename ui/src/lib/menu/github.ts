import { call } from "@/lib/ipc";

// "git@host:owner/repo.git", the SSH form of a GitHub remote.
const SCP_LIKE = /^git@([^/:\s]+):(.+)$/;

/**
 * The web page of a repository from its remote address: the SSH form becomes the host's
 * https address with the same path, and a trailing ".git" goes. Only an http(s) page is
 * returned (null for a local path or any other scheme), and without user name or password,
 * so a token kept in a remote address never reaches the browser.
 */
export function githubWebUrl(remoteUrl: string): string | null {
  const trimmed = remoteUrl.trim();
  const scp = SCP_LIKE.exec(trimmed);
  const address = scp ? `https://${scp[1]}/${scp[2]}` : trimmed;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return null;
  url.username = "";
  url.password = "";
  const text = url.toString();
  return text.endsWith(".git") ? text.slice(0, -".git".length) : text;
}

/** The web page of the repository's "origin", or null when there is none or it cannot be read. */
export async function originWebUrl(repoPath: string): Promise<string | null> {
  try {
    return githubWebUrl(await call("get_remote_url", { repoPath, name: "origin" }));
  } catch {
    return null;
  }
}

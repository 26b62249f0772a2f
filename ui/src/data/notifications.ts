// The notifications bell's calls: whether GitHub may be asked at all (a token, and a default
// remote on GitHub), the repository's notification threads, and marking them read.

import { call } from "@/lib/ipc";
import type { GithubNotification } from "@/lib/types";
import { isGithubRemoteUrl } from "@/shell/repo/githubRemote";

export function hasGithubToken(repoPath: string): Promise<boolean> {
  return call("has_github_token", { repoPath });
}

/** Whether the repository's default remote (the one the core asks GitHub about) is on GitHub. */
export async function defaultRemoteOnGithub(repoPath: string): Promise<boolean> {
  const config = await call("get_config_list", { repoPath });
  const named = Array.isArray(config) ? config.find((entry) => entry?.key === "defaultRemote")?.value : undefined;
  const remote = typeof named === "string" && named !== "" ? named : "origin";
  const url = await call("get_remote_url", { repoPath, name: remote });
  return typeof url === "string" && isGithubRemoteUrl(url);
}

export function listNotifications(repoPath: string): Promise<GithubNotification[]> {
  return call("list_notifications", { repoPath });
}

export function markNotificationRead(repoPath: string, threadId: string): Promise<null> {
  return call("mark_notification_read", { repoPath, threadId });
}

export function markAllNotificationsRead(repoPath: string): Promise<null> {
  return call("mark_all_notifications_read", { repoPath });
}

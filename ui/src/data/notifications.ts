// The notifications bell's calls: the repository's notification threads, and marking them read.

import { call } from "@/lib/ipc";
import type { GithubNotification } from "@/lib/types";

export function listNotifications(repoPath: string): Promise<GithubNotification[]> {
  return call("list_notifications", { repoPath });
}

export function markNotificationRead(repoPath: string, threadId: string): Promise<null> {
  return call("mark_notification_read", { repoPath, threadId });
}

export function markAllNotificationsRead(repoPath: string): Promise<null> {
  return call("mark_all_notifications_read", { repoPath });
}

import {
  AtSign,
  Bell,
  CircleDot,
  Eye,
  GitCommitHorizontal,
  GitMerge,
  GitPullRequest,
  ListChecks,
  MessagesSquare,
  ShieldAlert,
  Tag,
  User,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Spinner } from "@/components/ui/spinner";
import { listNotifications, markAllNotificationsRead, markNotificationRead } from "@/data/notifications";
import { notifySuccess, reportError } from "@/lib/errors";
import { emit, openUrl } from "@/lib/ipc";
import type { GithubNotification } from "@/lib/types";
import { cn } from "@/lib/utils";
import { browserTimers } from "@/frame/repo/timers";
import { useRepoTab } from "@/state/repoTab";
import { useNow } from "@/views/toolbar/useNow";
import { NO_NOTIFICATIONS, NotificationsFeed, type NotificationsState } from "./feed";
import {
  badgeText,
  navigationFor,
  notificationAge,
  notificationStyle,
  reasonLabel,
  unreadCount,
  type IconKind,
  type NotificationStyle,
  type Tone,
} from "./model";

const TOKEN_SETTINGS_URL = "https://github.com/settings/tokens";

const noop = () => {};

/** The tab's notifications, loaded while the tab lives and stopped when it closes or moves. */
function useNotifications(
  repoPath: string | null,
  reachable: () => Promise<boolean>,
): { state: NotificationsState; feed: NotificationsFeed | null } {
  const [held, setHeld] = useState<{ feed: NotificationsFeed | null; state: NotificationsState }>({
    feed: null,
    state: NO_NOTIFICATIONS,
  });
  useEffect(() => {
    if (!repoPath) return;
    const feed: NotificationsFeed = new NotificationsFeed({
      reachable,
      list: () => listNotifications(repoPath),
      markRead: (threadId) => markNotificationRead(repoPath, threadId),
      markAllRead: () => markAllNotificationsRead(repoPath),
      timers: browserTimers,
      onChange: (state) => setHeld({ feed, state }),
      reportError: (title, error) => reportError(title, error),
      notifySuccess: (title) => notifySuccess(title),
    });
    // Starting announces the first state through onChange.
    feed.start();
    return () => {
      feed.stop();
      setHeld({ feed: null, state: NO_NOTIFICATIONS });
    };
  }, [repoPath, reachable]);
  return held;
}

/** The toolbar's bell: the unread count, and a list of the repository's notifications. */
export function NotificationBell() {
  const { repoPath, githubReachable } = useRepoTab();
  const { state, feed } = useNotifications(repoPath, githubReachable);
  const [open, setOpen] = useState(false);
  if (!state.enabled || !feed) return null;

  const unread = unreadCount(state.list);
  const badge = badgeText(unread);

  const choose = (n: GithubNotification) => {
    if (n.unread) feed.markRead(n.id);
    const target = navigationFor(n);
    if (!target) return;
    setOpen(false);
    void emit("navigate-github", target).catch(noop);
  };

  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label={unread > 0 ? `Notifications, ${unread} unread` : "Notifications"}
          title="Notifications"
          data-flash={state.flash ? "" : undefined}
          className={cn("relative transition-colors", state.flash && "text-sky-500")}
        >
          <Bell />
          {badge && (
            <span
              aria-hidden
              className="absolute -right-0.5 -top-0.5 flex h-3.5 min-w-3.5 items-center justify-center rounded-full bg-sky-600 px-1 text-[9px] font-semibold leading-none text-white tabular-nums"
            >
              {badge}
            </span>
          )}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-96 p-0" aria-label="Notifications">
        <div className="flex items-center gap-2 border-b border-border px-3 py-2">
          <h3 className="text-sm font-semibold">Notifications</h3>
          {state.loading && <Spinner className="size-3.5 text-muted-foreground" />}
          <div className="flex-1" />
          {unread > 0 && (
            <button
              type="button"
              className="text-xs text-sky-600 hover:underline dark:text-sky-400"
              onClick={() => feed.markAllRead()}
            >
              mark all
            </button>
          )}
        </div>
        <PopoverBody state={state} onChoose={choose} onMarkRead={(id) => feed.markRead(id)} />
      </PopoverContent>
    </Popover>
  );
}

function PopoverBody({
  state,
  onChoose,
  onMarkRead,
}: {
  state: NotificationsState;
  onChoose: (n: GithubNotification) => void;
  onMarkRead: (id: string) => void;
}) {
  const now = useNow();
  if (state.error !== null) {
    return (
      <div className="space-y-2 p-3 text-xs" role="alert">
        <p className="font-medium text-red-600 dark:text-red-400">Unable to fetch notifications</p>
        <pre className="whitespace-pre-wrap break-words rounded bg-muted px-2 py-1 font-mono text-[11px]">{state.error}</pre>
        <AccessAdviceLine advice={state.errorAdvice} />
      </div>
    );
  }
  if (state.list.length === 0) {
    return (
      <p className="px-3 py-6 text-center text-xs text-muted-foreground">
        {state.loading ? "Loading..." : "No notifications for this repo"}
      </p>
    );
  }
  return (
    <ul aria-label="Notification list" className="max-h-96 overflow-y-auto">
      {state.list.map((n) => (
        <NotificationRow key={n.id} n={n} now={now} onChoose={onChoose} onMarkRead={onMarkRead} />
      ))}
    </ul>
  );
}

/** What to do about a refused list: a new token for a rejected one, a scope for a 403 that is no rate limit. */
function AccessAdviceLine({ advice }: { advice: NotificationsState["errorAdvice"] }) {
  const tokens = (
    <button type="button" className="text-sky-600 hover:underline dark:text-sky-400" onClick={() => void openUrl(TOKEN_SETTINGS_URL).catch(noop)}>
      github.com/settings/tokens
    </button>
  );
  if (advice === "token") {
    return (
      <p className="text-muted-foreground">
        GitHub rejected the token. Set a new one in Settings → AI &amp; Credentials; create one at {tokens}
      </p>
    );
  }
  if (advice === "access") {
    return (
      <p className="text-muted-foreground">
        Your GitHub token may need the <em className="font-semibold">notifications</em> scope. Regenerate it at {tokens}
      </p>
    );
  }
  return null;
}

const ICONS: Record<IconKind, LucideIcon> = {
  "check-suite": ListChecks,
  "at-sign": AtSign,
  team: Users,
  eye: Eye,
  person: User,
  shield: ShieldAlert,
  merge: GitMerge,
  issue: CircleDot,
  "pull-request": GitPullRequest,
  tag: Tag,
  commit: GitCommitHorizontal,
  discussion: MessagesSquare,
  bell: Bell,
};

const TEXT: Record<Tone, string> = {
  red: "text-red-600 dark:text-red-400",
  green: "text-emerald-600 dark:text-emerald-400",
  amber: "text-amber-600 dark:text-amber-400",
  blue: "text-sky-600 dark:text-sky-400",
  purple: "text-violet-600 dark:text-violet-400",
  yellow: "text-yellow-600 dark:text-yellow-400",
  muted: "text-muted-foreground",
};

const BADGE: Record<Tone, string> = {
  red: "bg-red-500/15 text-red-700 dark:text-red-300",
  green: "bg-emerald-500/15 text-emerald-700 dark:text-emerald-300",
  amber: "bg-amber-500/15 text-amber-700 dark:text-amber-300",
  blue: "bg-sky-500/15 text-sky-700 dark:text-sky-300",
  purple: "bg-violet-500/15 text-violet-700 dark:text-violet-300",
  yellow: "bg-yellow-500/15 text-yellow-700 dark:text-yellow-300",
  muted: "bg-muted text-muted-foreground",
};

const BORDER: Record<NotificationStyle["border"], string> = {
  red: "border-l-red-500",
  green: "border-l-emerald-500",
  amber: "border-l-amber-500",
  blue: "border-l-sky-500",
  purple: "border-l-violet-500",
  yellow: "border-l-yellow-500",
  muted: "border-l-border",
  grey: "border-l-border",
  "grey-strong": "border-l-muted-foreground/60",
};

function NotificationRow({
  n,
  now,
  onChoose,
  onMarkRead,
}: {
  n: GithubNotification;
  now: number;
  onChoose: (n: GithubNotification) => void;
  onMarkRead: (id: string) => void;
}) {
  const style = notificationStyle(n);
  const Icon = ICONS[style.icon];
  return (
    <li
      data-unread={n.unread ? "" : undefined}
      data-tone={style.tone}
      className={cn(
        "flex items-start gap-2 border-b border-l-[3px] border-b-border/60 px-2.5 py-2 last:border-b-0",
        BORDER[style.border],
        n.unread && "bg-sky-500/5",
      )}
    >
      <button
        type="button"
        className="flex min-w-0 flex-1 items-start gap-2 text-left outline-none focus-visible:ring-2 focus-visible:ring-ring"
        onClick={() => onChoose(n)}
      >
        <Icon className={cn("mt-0.5 size-4 shrink-0", TEXT[style.tone])} aria-hidden />
        <span className="min-w-0 flex-1">
          <span className={cn("block truncate text-xs", n.unread ? "font-semibold" : "text-muted-foreground")}>
            {n.subjectTitle}
          </span>
          <span className="mt-0.5 flex items-center gap-1.5 text-[10px] text-muted-foreground">
            <span className={cn("rounded px-1.5 py-px font-medium", BADGE[style.badge])}>{reasonLabel(n.reason)}</span>
            <span className="tabular-nums">{notificationAge(n.updatedAt, now)}</span>
          </span>
        </span>
      </button>
      {n.repoOwnerAvatarUrl && <Avatar url={n.repoOwnerAvatarUrl} />}
      {n.unread && (
        <button
          type="button"
          className="shrink-0 rounded px-1.5 py-0.5 text-[10px] text-sky-700 hover:bg-sky-500/10 dark:text-sky-300"
          onClick={() => onMarkRead(n.id)}
        >
          Mark as read
        </button>
      )}
    </li>
  );
}

function Avatar({ url }: { url: string }) {
  const [failed, setFailed] = useState(false);
  if (failed) return null;
  return <img src={url} alt="" className="size-5 shrink-0 rounded-full" onError={() => setFailed(true)} />;
}

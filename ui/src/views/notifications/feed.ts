// The notifications of one repository tab: loaded at once and every minute (in the background
// too) while the tab says GitHub may be asked (a token is configured and the repository is on
// GitHub), and nothing asked of GitHub otherwise. Marking read shows at once; a load that began before a mark does not bring
// the thread back as unread, and a mark the core refuses is undone by loading again.

import { errorMessage } from "@/lib/errors";
import { accessAdvice, type AccessAdvice } from "@/lib/serviceError";
import type { GithubNotification } from "@/lib/types";
import type { Timers } from "@/frame/repo/timers";
import { applyMarks, unreadCount, type LocalMark } from "./model";

export const NOTIFICATIONS_POLL_MS = 60_000;
export const NOTIFICATIONS_FLASH_MS = 600;

export interface NotificationsState {
  /** A token is configured and the repository is on GitHub: the bell is shown. */
  enabled: boolean;
  list: GithubNotification[];
  loading: boolean;
  error: string | null;
  /** What the failed load asks of the user, by the answer's status (null: nothing particular). */
  errorAdvice: AccessAdvice;
  /** Set for a moment after every load. */
  flash: boolean;
}

export const NO_NOTIFICATIONS: NotificationsState = { enabled: false, list: [], loading: false, error: null, errorAdvice: null, flash: false };

export interface NotificationsDeps {
  /** Whether GitHub may be asked about the repository; asked before every load. */
  reachable: () => Promise<boolean>;
  list: () => Promise<GithubNotification[]>;
  markRead: (threadId: string) => Promise<unknown>;
  markAllRead: () => Promise<unknown>;
  timers: Timers;
  onChange: (state: NotificationsState) => void;
  reportError: (title: string, error: unknown) => void;
  notifySuccess: (title: string) => void;
}

export class NotificationsFeed {
  private state: NotificationsState = NO_NOTIFICATIONS;
  private running = false;
  private request = 0;
  private seq = 0;
  private marks: LocalMark[] = [];
  private pollHandle: unknown = null;
  private flashHandle: unknown = null;

  constructor(private readonly deps: NotificationsDeps) {}

  snapshot(): NotificationsState {
    return this.state;
  }

  private set(patch: Partial<NotificationsState>): void {
    this.state = { ...this.state, ...patch };
    this.deps.onChange(this.state);
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.set({ loading: true });
    void this.tick();
  }

  stop(): void {
    this.running = false;
    this.request++;
    if (this.pollHandle !== null) this.deps.timers.clearTimeout(this.pollHandle);
    if (this.flashHandle !== null) this.deps.timers.clearTimeout(this.flashHandle);
    this.pollHandle = this.flashHandle = null;
  }

  private async tick(): Promise<void> {
    this.pollHandle = null;
    await this.load();
    if (this.running && this.pollHandle === null) {
      this.pollHandle = this.deps.timers.setTimeout(() => void this.tick(), NOTIFICATIONS_POLL_MS);
    }
  }

  private allowed(): Promise<boolean> {
    return this.deps.reachable().then(
      (yes) => yes === true,
      () => false,
    );
  }

  /** Loads the list now; only the newest load's answer is kept. */
  async load(): Promise<void> {
    const request = ++this.request;
    const current = () => this.running && request === this.request;
    const allowed = await this.allowed();
    if (!current()) return;
    if (!allowed) {
      this.marks = [];
      this.set({ enabled: false, list: [], error: null, errorAdvice: null, loading: false });
      return;
    }
    if (!this.state.enabled) this.set({ enabled: true });
    const since = this.seq;
    try {
      const list = await this.deps.list();
      if (!current()) return;
      // Marks made since this load began are not in its answer yet; older ones are.
      this.marks = this.marks.filter((m) => m.seq > since);
      this.set({ list: applyMarks(Array.isArray(list) ? list : [], this.marks), error: null, errorAdvice: null });
    } catch (error) {
      if (!current()) return;
      this.set({ error: errorMessage(error), errorAdvice: accessAdvice(error) });
    }
    this.set({ loading: false, flash: true });
    if (this.flashHandle !== null) this.deps.timers.clearTimeout(this.flashHandle);
    this.flashHandle = this.deps.timers.setTimeout(() => {
      this.flashHandle = null;
      this.set({ flash: false });
    }, NOTIFICATIONS_FLASH_MS);
  }

  private mark(id: string | null): LocalMark {
    const mark = { id, seq: ++this.seq };
    this.marks.push(mark);
    this.set({ list: applyMarks(this.state.list, [mark]) });
    return mark;
  }

  private undo(mark: LocalMark): void {
    this.marks = this.marks.filter((m) => m !== mark);
    if (this.running) void this.load();
  }

  markRead(threadId: string): void {
    const mark = this.mark(threadId);
    this.deps.markRead(threadId).catch((error: unknown) => {
      this.deps.reportError("Failed to mark notification as read", error);
      this.undo(mark);
    });
  }

  markAllRead(): void {
    if (unreadCount(this.state.list) === 0) return;
    const mark = this.mark(null);
    this.deps.markAllRead().then(
      () => this.deps.notifySuccess("All notifications marked as read"),
      (error: unknown) => {
        this.deps.reportError("Failed to mark all as read", error);
        this.undo(mark);
      },
    );
  }
}

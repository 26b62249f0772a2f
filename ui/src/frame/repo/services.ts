// What a repository tab needs from the rest of the page, in one place, so the tab's engine
// can be run against stand-ins in tests.

import { toast } from "sonner";
import { uiLog } from "@/lib/errors";
import { call, emit, listen, type CommandArgs, type CommandName, type CommandValue, type EventName } from "@/lib/ipc";
import { setGithubMenuEnabled } from "@/lib/menu";
import { queryKey, readCommand, watchQuery, type ReadOptions } from "@/lib/query";
import { announceRefresh, subscribeRefresh, type RefreshAnnouncement, type RefreshScope } from "@/lib/refresh";
import { readJson, readText, writeJson, writeText } from "@/lib/storage";
import { browserTimers, onWindowFocusChange, windowHasFocus, type Timers } from "./timers";

export type Call = <K extends CommandName>(command: K, args: CommandArgs<K>) => Promise<CommandValue<K>>;
/** A read through the query cache; without options it shares a run begun since the last announcement. */
export type ReadCall = <K extends CommandName>(command: K, args: CommandArgs<K>, options?: ReadOptions) => Promise<CommandValue<K>>;

export interface RepoTabServices {
  call: Call;
  /** A read through the page's query cache, shared with every other reader of it. */
  readCommand: ReadCall;
  /** Every answer the cache gets for `command` with `args`; returns the unsubscribe. */
  watchCommand: <K extends CommandName>(
    command: K,
    args: CommandArgs<K>,
    listener: (value: CommandValue<K>) => void,
  ) => () => void;
  listen: (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
  emit: (event: string, payload: unknown) => void;
  announce: (repoPath: string, reason: string, scopes: RefreshScope[]) => void;
  /** `callback` gets the last announcement of the burst it answers. */
  subscribe: (
    repoPath: string,
    scopes: RefreshScope[],
    callback: (announcement?: RefreshAnnouncement) => void,
    delayMs?: number,
  ) => () => void;
  toast: (title: string, description: string) => void;
  log: (category: string, message: string, data?: Record<string, unknown>) => void;
  readJson: (key: string) => unknown;
  writeJson: (key: string, value: unknown) => void;
  readText: (key: string) => string | null;
  writeText: (key: string, text: string) => void;
  timers: Timers;
  hasFocus: () => boolean;
  onFocusChange: (handler: (focused: boolean) => void) => () => void;
  setGithubMenuEnabled: (enabled: boolean) => void;
}

export const pageServices: RepoTabServices = {
  call: ((command: CommandName, args: unknown) =>
    (call as (c: CommandName, a: unknown) => Promise<unknown>)(command, args)) as Call,
  readCommand: ((command: CommandName, args: never, options?: ReadOptions) => readCommand(command, args, options)) as ReadCall,
  watchCommand: (command, args, listener) => watchQuery(queryKey(command, args), listener),
  listen: (event, handler) => listen(event as EventName, ({ payload }) => handler(payload)),
  emit: (event, payload) => {
    emit(event as EventName, payload as never).catch(() => {});
  },
  announce: (repoPath, reason, scopes) => {
    void announceRefresh(repoPath, reason, scopes);
  },
  subscribe: (repoPath, scopes, callback, delayMs) =>
    subscribeRefresh(repoPath, { scopes: () => scopes, callback: (announcement) => callback(announcement) }, delayMs),
  toast: (title, description) => {
    toast(title, { description });
  },
  log: (category, message, data) => uiLog(category, message, data),
  readJson: (key) => readJson<unknown>(key, null),
  writeJson,
  readText: (key) => readText(key, null),
  writeText,
  timers: browserTimers,
  hasFocus: windowHasFocus,
  onFocusChange: onWindowFocusChange,
  setGithubMenuEnabled: (enabled) => {
    void setGithubMenuEnabled(enabled);
  },
};

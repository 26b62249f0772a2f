// The calls of the page's frame around the views: what every window does at start, the
// workspace list behind the tabs, and "Refresh All Tabs".

import { call, type CommandName } from "@/lib/ipc";
import { runMutation } from "@/lib/mutation";
import { readCommand } from "@/lib/query";
import type { Workspace } from "@/lib/types";

/** Tells the core the page is alive; a missed ping is harmless, the next one follows. */
export function pingCore(): Promise<unknown> {
  return call("webview_ping");
}

/**
 * Any command by name, untyped: the end-to-end tests' way through the page's own client layer
 * (browser mode only).
 */
export function callByName(command: string, args?: unknown): Promise<unknown> {
  return (call as (command: CommandName, args?: unknown) => Promise<unknown>)(command as CommandName, args);
}

/**
 * The workspaces the core keeps. A run of its own: they are saved without any refresh
 * announcement, so an answer held from before a save could be older than the asking.
 */
export function loadWorkspaces(): Promise<Workspace[]> {
  return readCommand("load_workspaces", undefined, {});
}

/** Saves the workspace list; a failure is the caller's (the list stays in local storage). */
export function saveWorkspaces(workspaces: Workspace[]): Promise<unknown> {
  return runMutation({ command: "save_workspaces", suppressErrorToast: () => true }, { workspaces });
}

/** Fetches one repository for "Refresh All Tabs"; a failure is the caller's to skip quietly. */
export function fetchForRefreshAll(repoPath: string): Promise<unknown> {
  return runMutation({ command: "fetch_remote", repoPath, suppressErrorToast: () => true }, { repoPath });
}

// State-changing commands run through one wrapper: a debug-log line before and after, the
// refresh announcement of what they made stale, the success toast, and the error report.

import { useCallback, useEffect, useRef, useState } from "react";
import { formatErrorWithHint, notifySuccess, repoNameOf, reportError, uiLog } from "./errors";
import { call, type CommandArgs, type CommandName, type CommandValue } from "./ipc";
import { announceRefresh, type RefreshReason, type RefreshScope } from "./refresh";

export interface CommandMutation<K extends CommandName> {
  command: K;
  repoPath?: string | ((args: CommandArgs<K>) => string | null | undefined);
  reason?: RefreshReason;
  invalidate?: RefreshScope[];
  errorTitle?: string;
  successToast?: (result: CommandValue<K>) => { title: string; description?: string } | null | undefined;
  suppressErrorToast?: (error: unknown, args: CommandArgs<K>) => boolean;
  onSuccess?: (result: CommandValue<K>, args: CommandArgs<K>) => unknown;
  onError?: (error: unknown, args: CommandArgs<K>) => unknown;
}

/** Runs one mutation; resolves with its value or rejects with its failure (after reporting it). */
export async function runMutation<K extends CommandName>(
  m: CommandMutation<K>,
  args: CommandArgs<K>,
): Promise<CommandValue<K>> {
  const repoPath = typeof m.repoPath === "function" ? m.repoPath(args) : m.repoPath;
  const repo = repoNameOf(repoPath);
  uiLog("git", `Mutation: ${m.command}`, { repo, command: m.command, ...(args as object) });
  const started = performance.now();
  try {
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    const result = (await (call as any)(m.command, args)) as CommandValue<K>;
    uiLog("git", `Mutation complete: ${m.command}`, {
      repo,
      command: m.command,
      ms: Math.round(performance.now() - started),
    });
    if (repoPath && m.invalidate && m.invalidate.length > 0) {
      void announceRefresh(repoPath, m.reason ?? "mutation", m.invalidate);
    }
    const toast = m.successToast?.(result);
    if (toast) notifySuccess(toast.title, toast.description);
    await m.onSuccess?.(result, args);
    return result;
  } catch (error) {
    uiLog("git", `Mutation failed: ${m.command}`, {
      repo,
      command: m.command,
      ms: Math.round(performance.now() - started),
      error: formatErrorWithHint(error),
    });
    if (!m.suppressErrorToast?.(error, args)) {
      reportError(m.errorTitle ?? "Operation failed", error, { repoName: repo });
    }
    await m.onError?.(error, args);
    throw error;
  }
}

/** The hook form: `mutate` runs the latest description; `isLoading` while a run is under way. */
export function useCommandMutation<K extends CommandName>(m: CommandMutation<K>) {
  const ref = useRef(m);
  useEffect(() => {
    ref.current = m;
  });
  const [running, setRunning] = useState(0);
  const mutate = useCallback(async (args: CommandArgs<K>) => {
    setRunning((n) => n + 1);
    try {
      return await runMutation(ref.current, args);
    } finally {
      setRunning((n) => n - 1);
    }
  }, []);
  return { mutate, isLoading: running > 0 };
}

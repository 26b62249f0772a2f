import { useRef } from "react";
import { errorMessage } from "@/lib/errors";
import { readCommitContext } from "@/data/changes";
import { release } from "@/data/release";
import { readText, writeText } from "@/lib/storage";
import {
  commandKey,
  consentKey,
  fromRepository,
  notRunText,
  parseConsent,
  unansweredCommands,
  type CheckRecord,
  type CommandKind,
  type CommandResult,
  type ConsentMap,
  type PreflightResult,
} from "./wizard";
import { PENDING_CHECKS, type WizardAction, type WizardState } from "./wizardReducer";

const SKIPPED: CheckRecord = { status: "skipped" };

export interface PreflightContext {
  repo: string;
  /** The state of the render the user acted in. */
  state: WizardState;
  dispatch: (a: WizardAction) => void;
  /** The state as the last dispatch left it, for work that reads its own results. */
  latest: { readonly current: WizardState };
}

/**
 * The preflight's core calls: the branch and clean checks, then the project's commands, the
 * repository's own only once the user agreed to them.
 */
export function usePreflightActions({ repo, state, dispatch, latest }: PreflightContext) {
  // Where the open consent question's answer goes.
  const consentAnswer = useRef<((run: boolean) => void) | null>(null);
  const fail = (err: unknown) => dispatch({ type: "error", error: errorMessage(err) });
  const updateCmd = (key: string, result: CommandResult) => dispatch({ type: "command", key, result });

  const runPreflight = async () => {
    dispatch({ type: "preflight-started" });
    let checks: PreflightResult = PENDING_CHECKS;
    try {
      const branch = (await release(repo, "preflightBranch", {})) as CheckRecord;
      checks = { ...checks, branch };
      if (branch.status !== "pass") {
        checks = { ...checks, clean: SKIPPED, build: SKIPPED, tests: SKIPPED };
        return;
      }
      dispatch({ type: "preflight", preflight: checks });
      const clean = (await release(repo, "preflightClean", {})) as CheckRecord;
      checks = { ...checks, clean };
      if (clean.status !== "pass") {
        checks = { ...checks, build: SKIPPED, tests: SKIPPED };
        return;
      }
      dispatch({ type: "preflight", preflight: checks });
      const detected = await release(repo, "detectCommands", {});
      dispatch({ type: "commands-detected", detected });
    } catch (err) {
      fail(err);
    } finally {
      dispatch({ type: "preflight", preflight: checks });
      dispatch({ type: "busy", busy: false });
    }
  };

  // The user's answers for this repository's own commands, by command text.
  const consent = (): ConsentMap => parseConsent(readText(consentKey(repo), null));
  const remember = (commands: string[], answer: "allow" | "deny") => {
    const next = consent();
    for (const c of commands) next[c] = answer;
    writeText(consentKey(repo), JSON.stringify(next));
  };

  const answerConsent = (run: boolean) => consentAnswer.current?.(run);

  /**
   * Asks once about the repository's own commands among `planned` that the user has not
   * answered for: a cloned repository's settings file decides what they run.
   */
  const askConsent = async (planned: { kind: CommandKind; command: string }[]) => {
    const unanswered = unansweredCommands(planned, state.origins, consent());
    if (unanswered.length === 0) return;
    const run = await new Promise<boolean>((resolve) => {
      consentAnswer.current = resolve;
      dispatch({ type: "consent-ask", commands: unanswered });
    });
    consentAnswer.current = null;
    dispatch({ type: "consent-ask", commands: null });
    remember(unanswered, run ? "allow" : "deny");
  };

  const runCommand = async (kind: CommandKind, command: string) => {
    const key = commandKey(kind, command);
    const own = fromRepository(kind, state.origins);
    if (own && consent()[command] !== "allow") {
      updateCmd(key, { command, status: "fail", output: notRunText(state.origins.file) });
      return;
    }
    updateCmd(key, { command, status: "running" });
    try {
      const r = await release(repo, "runCommand", { command, ...(own ? { approved: true } : {}) });
      updateCmd(key, { command, status: r.status === "pass" ? "pass" : "fail", ...(r.output ? { output: r.output } : {}) });
    } catch (err) {
      updateCmd(key, { command, status: "fail", output: errorMessage(err) });
    }
  };

  /**
   * The tree check again once the commands ran: an install that writes a lock file would
   * otherwise put it into the release commit. What they changed is shown.
   */
  const recheckClean = async () => {
    const p = latest.current.preflight;
    if (!p) return;
    const clean = (await release(repo, "preflightClean", {})) as CheckRecord;
    dispatch({ type: "preflight", preflight: { ...p, clean } });
    if (clean.status === "pass") {
      dispatch({ type: "changed-by-commands", paths: [] });
      return;
    }
    try {
      const context = await readCommitContext(repo);
      const seen = new Map<string, string>();
      for (const row of [...context.staged, ...context.unstaged]) if (!seen.has(row.file)) seen.set(row.file, row.status);
      dispatch({ type: "changed-by-commands", paths: [...seen].map(([file, st]) => ({ file, status: st })) });
    } catch {
      dispatch({ type: "changed-by-commands", paths: [] });
    }
  };

  const evaluate = () => dispatch({ type: "evaluate" });

  const runAll = async () => {
    if (!state.preflight) return;
    const { installCmd, buildCmds, testCmds } = state;
    dispatch({ type: "began" });
    try {
      await askConsent([...buildCmds.map((command) => ({ kind: "build" as const, command })), ...testCmds.map((command) => ({ kind: "test" as const, command }))]);
      if (installCmd) await runCommand("install", installCmd);
      for (const c of buildCmds) await runCommand("build", c);
      for (const c of testCmds) await runCommand("test", c);
      dispatch({ type: "commands-ran" });
      await recheckClean();
      evaluate();
    } catch (err) {
      fail(err);
    } finally {
      dispatch({ type: "busy", busy: false });
    }
  };

  const retry = async (kind: CommandKind, command: string) => {
    if (fromRepository(kind, state.origins) && consent()[command] === "deny") {
      const next = consent();
      delete next[command];
      writeText(consentKey(repo), JSON.stringify(next));
      await askConsent([{ kind, command }]);
    }
    await runCommand(kind, command);
    if (state.buildTestRan) await recheckClean().catch(fail);
    evaluate();
  };

  return { runPreflight, answerConsent, recheckClean, evaluate, runAll, retry };
}

import { AlertCircle, ArrowRight, Check, CircleAlert, GitBranch, Rocket, Tag, X } from "lucide-react";
import { useCallback, useEffect, useImperativeHandle, useRef, useState, type ReactNode, type Ref } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { errorMessage, repoNameOf, uiLog } from "@/lib/errors";
import { emit, openUrl } from "@/lib/ipc";
import { createBranch, readBranchList } from "@/data/branches";
import { readCommitContext } from "@/data/changes";
import { release, useReleasePreview } from "@/data/release";
import { announcePushMutation, announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import { readText, removeKey, writeText } from "@/lib/storage";
import type { Changelog, GitFlowResult, ReleasePreview, ReleasePush, VersionBump, VersionConflicts, VersionFile } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { FeatureIntro } from "@/views/branches/radar/FeatureIntro";
import { MarkdownField } from "@/views/github/markdown/Markdown";
import {
  BUMP_CARDS,
  canStartRelease,
  commandKey,
  consentKey,
  DETECTED_ORIGINS,
  fromRepository,
  notRunText,
  parseConsent,
  unansweredCommands,
  evaluatePreflight,
  footerButtons,
  mergeConflicts,
  pendingCommands,
  rollbackArgs,
  rollbackNotes,
  stepIndex,
  STEPS,
  unavailableText,
  type BumpType,
  type CheckRecord,
  type CommandKind,
  type CommandOrigins,
  type CommandResult,
  type ConsentMap,
  type CompletedStep,
  type ConflictMap,
  type FooterAction,
  type PreflightResult,
  type StepKey,
} from "./wizard";

export interface ReleaseViewHandle {
  refresh: () => void;
  loading: boolean;
  showInfo: () => void;
  reset: () => void;
}

/** The Release sheet's body, over the repository tab's main area. */
export interface ReleaseViewProps {
  onClose: () => void;
  ref?: Ref<ReleaseViewHandle>;
  onBusyChange?: (busy: boolean) => void;
  onInProgressChange?: (inProgress: boolean) => void;
  /** The tab's memory that the introduction was dismissed; false again starts the wizard over. */
  introDismissed?: boolean;
  onIntroDismissed?: () => void;
  /** Called before the wizard itself checks a branch out, so that the switch keeps it as it is. */
  onChecksOut?: (branch: string) => void;
}

const skipKey = (repoPath: string) => `korvane:skipReleaseIntro:${repoPath}`;
/** The names the core uses when the preview does not say (an older answer). */
const DEFAULT_NAMES = { production: "master", develop: "develop", releasePrefix: "release/" };
/** A changed file of the work tree as the commands left it. */
interface ChangedPath {
  file: string;
  status: string;
}
const PENDING: CheckRecord = { status: "pending" };
const SKIPPED: CheckRecord = { status: "skipped" };
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const clock = () => performance.now();
const NO_CHECKS: { preview: ReleasePreview | null; conflicts: ConflictMap; complete: boolean } = { preview: null, conflicts: {}, complete: false };
const base = <T extends { preview: ReleasePreview | null }>(c: T, preview: ReleasePreview) =>
  c.preview === preview ? c : { ...NO_CHECKS, preview };

/** The release wizard: version, preflight, bump, changelog, git-flow finish, push and GitHub release. */
export function ReleaseView({ ref, onClose, onBusyChange, onInProgressChange, introDismissed = false, onIntroDismissed, onChecksOut }: ReleaseViewProps) {
  const { repoPath, status, defaultBranch } = useRepoTab();
  const [intro, setIntro] = useState(() => !!repoPath && readText(skipKey(repoPath), null) !== "1" && !introDismissed);
  const [skipIntro, setSkipIntro] = useState(() => !!repoPath && readText(skipKey(repoPath), null) === "1");
  const [step, setStep] = useState<StepKey>("select");

  const {
    preview,
    loading: previewLoading,
    error: previewError,
    loadedOnce,
    load: loadPreview,
    clear: clearPreview,
  } = useReleasePreview(repoPath);
  // The conflict answers for the preview they were asked for; another preview's are not shown.
  const [checked, setChecked] = useState<{ preview: ReleasePreview | null; conflicts: ConflictMap; complete: boolean }>(NO_CHECKS);
  const current = checked.preview === preview ? checked : NO_CHECKS;
  const conflicts = current.conflicts;
  const conflictChecksComplete = current.complete;
  const [bumpType, setBumpType] = useState<BumpType>("patch");

  const [completed, setCompleted] = useState<CompletedStep[]>([]);
  const [stepBusy, setStepBusy] = useState(false);
  const [stepError, setStepError] = useState<string | null>(null);
  const [preflight, setPreflight] = useState<PreflightResult | null>(null);
  const preflightRef = useRef(preflight);
  const putPreflight = (p: PreflightResult | null) => {
    preflightRef.current = p;
    setPreflight(p);
  };
  const [buildTestRan, setBuildTestRan] = useState(false);
  const [projectType, setProjectType] = useState("");
  const [installCmd, setInstallCmd] = useState<string | null>(null);
  const [buildCmds, setBuildCmds] = useState<string[]>([]);
  const [testCmds, setTestCmds] = useState<string[]>([]);
  const [cmdResults, setCmdResults] = useState<Record<string, CommandResult>>({});
  const cmdResultsRef = useRef(cmdResults);
  const [origins, setOrigins] = useState<CommandOrigins>(DETECTED_ORIGINS);
  // The repository's own commands waiting for the user's answer, and where the answer goes.
  const [consentAsk, setConsentAsk] = useState<{ commands: string[]; answer: (run: boolean) => void } | null>(null);
  // What the install, build and test commands left changed in the work tree.
  const [changedByCommands, setChangedByCommands] = useState<ChangedPath[]>([]);
  // The local branches, to tell whether the develop branch exists; null until read.
  const [localBranches, setLocalBranches] = useState<string[] | null>(null);
  const [creatingDevelop, setCreatingDevelop] = useState(false);
  const [bumpResult, setBumpResult] = useState<VersionBump | null>(null);
  const [versionFiles, setVersionFiles] = useState<VersionFile[]>([]);
  const [changelog, setChangelog] = useState<Changelog | null>(null);
  const [notes, setNotes] = useState("");
  const [useAi, setUseAi] = useState(true);
  const [gitFlow, setGitFlow] = useState<GitFlowResult | null>(null);
  const [masterOid, setMasterOid] = useState("");
  const [developOid, setDevelopOid] = useState("");
  const [pushResult, setPushResult] = useState<ReleasePush | null>(null);
  const [ghConfigured, setGhConfigured] = useState<boolean | null>(null);
  const [githubResult, setGithubResult] = useState<{ tag: string; url: string; created: boolean; published: boolean } | null>(null);
  const [skippedPush, setSkippedPush] = useState(false);
  const [skippedGithub, setSkippedGithub] = useState(false);
  const [details, setDetails] = useState<{ title: string; output: string } | null>(null);
  // What the last rollback could not undo or kept, shown until the next release starts.
  const [notesAfterRollback, setNotesAfterRollback] = useState<string[]>([]);

  const newVersion = preview ? preview.versions[bumpType] : "";
  const tag = `v${newVersion}`;
  const names = preview?.branches ?? DEFAULT_NAMES;
  const repoName = repoNameOf(repoPath);
  const complete = (name: CompletedStep) => setCompleted((c) => [...c, name]);

  const updateCmd = (key: string, result: CommandResult) => {
    cmdResultsRef.current = { ...cmdResultsRef.current, [key]: result };
    setCmdResults(cmdResultsRef.current);
  };

  const resetWizard = useCallback(() => {
    setCompleted([]);
    preflightRef.current = null;
    setPreflight(null);
    setBuildTestRan(false);
    cmdResultsRef.current = {};
    setCmdResults({});
    setInstallCmd(null);
    setBuildCmds([]);
    setTestCmds([]);
    setBumpResult(null);
    setVersionFiles([]);
    setChangelog(null);
    setGitFlow(null);
    setPushResult(null);
    setGithubResult(null);
    setStepError(null);
    setOrigins(DETECTED_ORIGINS);
    setChangedByCommands([]);
  }, []);

  // Whether the branch releases start from exists, read again with every preview.
  useEffect(() => {
    if (!repoPath || !preview) return;
    let live = true;
    readBranchList(repoPath).then(
      (list) => {
        if (live) setLocalBranches(list.branches.map((b) => b.name));
      },
      () => {
        if (live) setLocalBranches(null);
      },
    );
    return () => {
      live = false;
    };
  }, [repoPath, preview]);

  // First load once the intro is out of the way; on "select", again after the preview was cleared.
  useEffect(() => {
    if (!repoPath || intro || previewLoading) return;
    if (!loadedOnce || (step === "select" && !preview && !previewError)) loadPreview();
  }, [repoPath, intro, loadedOnce, previewLoading, step, preview, previewError, loadPreview]);

  useRefreshSubscription(repoPath, ["status"], () => {
    if (loadedOnce && step === "select") loadPreview();
  });

  // The candidates' conflicts: both checks at once, each answer added as it comes.
  useEffect(() => {
    if (!repoPath || !preview) return;
    let live = true;
    const versions = [preview.versions.patch, preview.versions.minor, preview.versions.major];
    const add = (answer: VersionConflicts) => {
      if (live) setChecked((c) => ({ ...base(c, preview), conflicts: mergeConflicts(base(c, preview).conflicts, answer) }));
    };
    release(repoPath, "conflictsLocal", { versions }).then(add, () => {});
    release(repoPath, "conflictsRemote", { versions })
      .then(add, () => {})
      .finally(() => {
        if (live) setChecked((c) => ({ ...base(c, preview), complete: true }));
      });
    return () => {
      live = false;
    };
  }, [repoPath, preview]);

  useEffect(() => {
    onBusyChange?.(previewLoading || stepBusy);
  }, [previewLoading, stepBusy, onBusyChange]);
  useEffect(() => {
    onInProgressChange?.(step !== "select");
  }, [step, onInProgressChange]);

  useImperativeHandle(
    ref,
    () => ({
      refresh: loadPreview,
      loading: previewLoading,
      showInfo: () => setIntro(true),
      reset: () => {
        if (step !== "select") return;
        clearPreview();
        resetWizard();
      },
    }),
    [loadPreview, previewLoading, step, resetWizard, clearPreview],
  );

  // Entering the bump step lists the files it will touch.
  useEffect(() => {
    if (step !== "bump" || versionFiles.length > 0 || !repoPath) return;
    let current = true;
    release(repoPath, "versionFiles", {}).then(
      (r) => {
        if (current) setVersionFiles(r.files);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [step, versionFiles.length, repoPath]);

  if (!repoPath) {
    return <Centered>Open a repository to get started.</Centered>;
  }

  const runPreflight = async () => {
    setStepBusy(true);
    setStepError(null);
    setBuildTestRan(false);
    cmdResultsRef.current = {};
    setCmdResults({});
    setBuildCmds([]);
    setTestCmds([]);
    let checks: PreflightResult = { branch: PENDING, clean: PENDING, build: PENDING, tests: PENDING };
    putPreflight(checks);
    try {
      const branch = (await release(repoPath, "preflightBranch", {})) as CheckRecord;
      checks = { ...checks, branch };
      if (branch.status !== "pass") {
        checks = { ...checks, clean: SKIPPED, build: SKIPPED, tests: SKIPPED };
        return;
      }
      putPreflight(checks);
      const clean = (await release(repoPath, "preflightClean", {})) as CheckRecord;
      checks = { ...checks, clean };
      if (clean.status !== "pass") {
        checks = { ...checks, build: SKIPPED, tests: SKIPPED };
        return;
      }
      putPreflight(checks);
      const detected = await release(repoPath, "detectCommands", {});
      setProjectType(detected.projectType);
      setInstallCmd(detected.installCmd);
      setBuildCmds(detected.buildCmds);
      setTestCmds(detected.testCmds);
      setOrigins({ build: detected.buildSource, test: detected.testSource, file: detected.sourceFile ?? "" });
      cmdResultsRef.current = pendingCommands(detected.installCmd, detected.buildCmds, detected.testCmds);
      setCmdResults(cmdResultsRef.current);
    } catch (err) {
      setStepError(errorMessage(err));
    } finally {
      putPreflight(checks);
      setStepBusy(false);
    }
  };

  // The user's answers for this repository's own commands, by command text.
  const consent = (): ConsentMap => parseConsent(readText(consentKey(repoPath), null));
  const remember = (commands: string[], answer: "allow" | "deny") => {
    const next = consent();
    for (const c of commands) next[c] = answer;
    writeText(consentKey(repoPath), JSON.stringify(next));
  };

  /**
   * Asks once about the repository's own commands among `planned` that the user has not
   * answered for: a cloned repository's settings file decides what they run.
   */
  const askConsent = async (planned: { kind: CommandKind; command: string }[]) => {
    const unanswered = unansweredCommands(planned, origins, consent());
    if (unanswered.length === 0) return;
    const run = await new Promise<boolean>((resolve) => setConsentAsk({ commands: unanswered, answer: resolve }));
    setConsentAsk(null);
    remember(unanswered, run ? "allow" : "deny");
  };

  const runCommand = async (kind: CommandKind, command: string) => {
    const key = commandKey(kind, command);
    const own = fromRepository(kind, origins);
    if (own && consent()[command] !== "allow") {
      updateCmd(key, { command, status: "fail", output: notRunText(origins.file) });
      return;
    }
    updateCmd(key, { command, status: "running" });
    try {
      const r = await release(repoPath, "runCommand", { command, ...(own ? { approved: true } : {}) });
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
    const p = preflightRef.current;
    if (!p) return;
    const clean = (await release(repoPath, "preflightClean", {})) as CheckRecord;
    putPreflight({ ...p, clean });
    if (clean.status === "pass") {
      setChangedByCommands([]);
      return;
    }
    try {
      const context = await readCommitContext(repoPath);
      const seen = new Map<string, string>();
      for (const row of [...context.staged, ...context.unstaged]) if (!seen.has(row.file)) seen.set(row.file, row.status);
      setChangedByCommands([...seen].map(([file, st]) => ({ file, status: st })));
    } catch {
      setChangedByCommands([]);
    }
  };

  const evaluate = () => {
    const p = preflightRef.current;
    if (!p) return;
    const { preflight: next, passed } = evaluatePreflight(p, cmdResultsRef.current, buildCmds, testCmds);
    putPreflight(next);
    if (passed) complete("preflight");
  };

  const runAll = async () => {
    if (!preflight) return;
    setStepBusy(true);
    setStepError(null);
    try {
      await askConsent([...buildCmds.map((command) => ({ kind: "build" as const, command })), ...testCmds.map((command) => ({ kind: "test" as const, command }))]);
      if (installCmd) await runCommand("install", installCmd);
      for (const c of buildCmds) await runCommand("build", c);
      for (const c of testCmds) await runCommand("test", c);
      setBuildTestRan(true);
      await recheckClean();
      evaluate();
    } catch (err) {
      setStepError(errorMessage(err));
    } finally {
      setStepBusy(false);
    }
  };

  const retry = async (kind: CommandKind, command: string) => {
    if (fromRepository(kind, origins) && consent()[command] === "deny") {
      const next = consent();
      delete next[command];
      writeText(consentKey(repoPath), JSON.stringify(next));
      await askConsent([{ kind, command }]);
    }
    await runCommand(kind, command);
    if (buildTestRan) await recheckClean().catch((err: unknown) => setStepError(errorMessage(err)));
    evaluate();
  };

  // Creates the develop branch from production (or the default branch) and checks it out:
  // with both there, the repository reads as git-flow and the release can start.
  const createDevelop = async (source: string) => {
    setCreatingDevelop(true);
    setStepError(null);
    try {
      onChecksOut?.(names.develop);
      await createBranch({ repoPath, name: names.develop, source, checkout: true });
      void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status"]);
      loadPreview();
    } catch (err) {
      setStepError(errorMessage(err));
    } finally {
      setCreatingDevelop(false);
    }
  };

  const generate = async () => {
    const started = clock();
    uiLog("ai", "Generating changelog", { repo: repoName, operation: "changelog", version: newVersion, useAi });
    setStepBusy(true);
    setStepError(null);
    try {
      const result = await release(repoPath, "generateChangelog", { version: newVersion, useAi });
      uiLog("ai", "Changelog generated", {
        repo: repoName,
        operation: "changelog",
        ms: Math.round(clock() - started),
        useAi,
        notesLength: result.notes.length,
      });
      setChangelog(result);
      setNotes(result.notes);
    } catch (err) {
      uiLog("ai", "Changelog generation failed", { repo: repoName, operation: "changelog", ms: Math.round(clock() - started), error: errorMessage(err) });
      setStepError(errorMessage(err));
    } finally {
      setStepBusy(false);
    }
  };

  // Runs one step command with the busy flag and the error box.
  const guarded = async (work: () => Promise<void>) => {
    setStepBusy(true);
    setStepError(null);
    try {
      await work();
    } catch (err) {
      setStepError(errorMessage(err));
    } finally {
      setStepBusy(false);
    }
  };

  const toGithub = async (skipping: boolean) => {
    try {
      const gh = await release(repoPath, "ghStatus", {});
      if (skipping) setSkippedPush(true);
      setGhConfigured(gh.configured);
      setStep("github");
    } catch (err) {
      setStepError(errorMessage(err));
    }
  };

  const cancelRelease = async () => {
    setStepBusy(true);
    try {
      const args = rollbackArgs({
        currentVersion: preview?.currentVersion,
        completed,
        masterOid,
        developOid,
        filesModified: bumpResult?.filesModified ?? null,
        bump: bumpResult,
        gitFlow,
        githubCreated: !!githubResult && (githubResult.created || githubResult.published),
      });
      const log = await release(repoPath, "rollback", args);
      if (log) uiLog("git", "Release rolled back", { repo: repoName, log });
      setNotesAfterRollback(rollbackNotes(log));
      setStep("select");
      resetWizard();
      void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status"]);
      loadPreview();
    } catch (err) {
      setStepError(`Rollback failed: ${errorMessage(err)}`);
    } finally {
      setStepBusy(false);
    }
  };

  const onFooter = (action: FooterAction) => {
    switch (action) {
      case "start":
        setNotesAfterRollback([]);
        setStep("preflight");
        void sleep(100).then(runPreflight);
        return;
      case "continue-bump":
      case "proceed-anyway":
      case "skip-to-bump":
        complete("preflight");
        setStep("bump");
        return;
      case "cancel":
      case "cancel-release":
      case "rollback-cancel":
        void cancelRelease();
        return;
      case "check-clean":
        void guarded(async () => {
          await recheckClean();
          evaluate();
        });
        return;
      case "bump":
        void guarded(async () => {
          setBumpResult(await release(repoPath, "bump", { bumpType }));
          complete("bump");
        });
        return;
      case "continue-changelog":
        setStep("changelog");
        void sleep(100).then(generate);
        return;
      case "generate":
        void generate();
        return;
      case "write-changelog":
        void guarded(async () => {
          await release(repoPath, "writeChangelog", { version: newVersion, notes });
          complete("changelog");
          setStep("gitflow");
        });
        return;
      case "execute-gitflow":
        void guarded(async () => {
          const result = await release(repoPath, "gitFlow", {
            version: newVersion,
            ...(bumpResult ? { filesModified: bumpResult.filesModified } : {}),
          });
          setGitFlow(result);
          setMasterOid(result.masterOidBefore);
          setDevelopOid(result.developOidBefore);
          if (result.success) {
            complete("git_flow");
            void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status"]);
          }
        });
        return;
      case "continue-push":
        setStep("push");
        return;
      case "push": {
        const started = clock();
        uiLog("git", "Release push starting", { repo: repoName, source: "release" });
        void guarded(async () => {
          try {
            const result = await release(repoPath, "push", { remote: "origin" });
            uiLog("git", "Release push complete", { repo: repoName, ms: Math.round(clock() - started), source: "release" });
            setPushResult(result);
            complete("push");
            void announcePushMutation(repoPath);
          } catch (err) {
            uiLog("git", "Release push failed", { repo: repoName, ms: Math.round(clock() - started), error: errorMessage(err), source: "release" });
            throw err;
          }
        });
        return;
      }
      case "skip-push":
        void toGithub(true);
        return;
      case "continue-github":
        void toGithub(false);
        return;
      case "create-release":
        void guarded(async () => {
          const result = await release(repoPath, "createGithubRelease", { tag, notes });
          setGithubResult(result);
          complete("github_release");
          setStep("complete");
        });
        return;
      case "skip-github":
      case "continue-no-token":
        setSkippedGithub(true);
        setStep("complete");
        return;
      case "close":
        setStep("select");
        resetWizard();
        setSkippedPush(false);
        setSkippedGithub(false);
        loadPreview();
        return;
    }
  };

  if (intro) {
    return (
      <FeatureIntro
        icon={<Rocket className="size-6" />}
        title="Release"
        lead="Step-by-step release wizard with version bumps, changelog generation, git flow, and GitHub releases."
        features={[
          "Semantic versioning with patch, minor, and major bumps",
          "Automated git-flow branching, merging, and tagging",
          "AI-generated changelogs with edit and preview",
        ]}
        action={{
          label: "Load Preview",
          onClick: () => {
            onIntroDismissed?.();
            setIntro(false);
            loadPreview();
          },
        }}
        skip={{
          checked: skipIntro,
          onChange: (checked) => {
            setSkipIntro(checked);
            if (checked) writeText(skipKey(repoPath), "1");
            else removeKey(skipKey(repoPath));
          },
        }}
      />
    );
  }

  if (previewLoading && !preview) {
    return (
      <Centered>
        <Spinner className="size-5" />
        <span>Loading release preview...</span>
      </Centered>
    );
  }

  if (!preview && previewError) {
    return (
      <Centered>
        <AlertCircle className="size-8 text-destructive" />
        <h3 className="text-[14px] font-semibold text-foreground">Release Unavailable</h3>
        <p className="max-w-[360px] whitespace-pre-wrap break-words">{unavailableText(previewError)}</p>
        <Button size="sm" variant="outline" onClick={loadPreview}>
          Retry
        </Button>
      </Centered>
    );
  }

  const footer = footerButtons({
    step,
    hasPreview: !!preview,
    canStart: canStartRelease({
      branch: status?.branch,
      developBranch: names.develop,
      isClean: status?.isClean,
      conflictChecksComplete,
      conflicts,
      newVersion,
    }),
    preflight,
    buildTestRan,
    busy: stepBusy,
    hasBump: !!bumpResult,
    hasChangelog: !!changelog,
    notes,
    gitFlow,
    hasPush: !!pushResult,
    ghConfigured,
    hasGithub: !!githubResult,
  });

  const errorBox = stepError && <ErrorBox>{stepError}</ErrorBox>;
  const currentVersion = preview?.currentVersion ?? "";
  const fileVersion = new Map(versionFiles.map((f) => [f.file, f.currentVersion]));
  const releaseBranch = bumpResult?.releaseBranch ?? `${names.releasePrefix}${newVersion}`;
  const onDevelop = !!status?.branch && status.branch === names.develop;
  const developMissing = localBranches !== null && !localBranches.includes(names.develop);
  // Where a missing develop branch would start: production when it exists, else the default branch.
  const developSource =
    localBranches?.includes(names.production) ? names.production : defaultBranch && localBranches?.includes(defaultBranch) ? defaultBranch : (status?.branch ?? "");

  let panel: ReactNode = null;
  if (step === "select" && preview) {
    const first = preview.versionSource === "none";
    const newLabels = conflicts[newVersion] ?? [];
    panel = (
      <div className="space-y-4">
        <div className="flex items-center gap-2">
          <span className="text-[13px] font-semibold">Release</span>
          {first ? (
            <Pill tone="accent">First Release</Pill>
          ) : (
            <>
              <Pill>v{preview.currentVersion}</Pill>
              <span className="text-muted-foreground">from {preview.versionSource}</span>
            </>
          )}
        </div>
        <div className="flex flex-wrap gap-3 text-muted-foreground">
          <span className="flex items-center gap-1">
            <GitBranch className="size-3.5" />
            {status?.branch || "unknown"}
            <Mark ok={onDevelop} />
          </span>
          <span className="flex items-center gap-1">
            {status?.isClean ? "clean" : "dirty"}
            <Mark ok={!!status?.isClean} />
          </span>
        </div>
        {previewError && <ErrorBox>{previewError}</ErrorBox>}
        {developMissing && (
          <div role="status" aria-label="No develop branch" className="space-y-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-2">
            <p>
              This repository has no <code className="font-mono">{names.develop}</code> branch. A release starts from{" "}
              <code className="font-mono">{names.develop}</code>, is merged into <code className="font-mono">{developSource || names.production}</code> and back.
            </p>
            {developSource && (
              <Button size="sm" variant="outline" disabled={creatingDevelop} onClick={() => void createDevelop(developSource)}>
                {creatingDevelop && <Spinner />}
                Create {names.develop} from {developSource}
              </Button>
            )}
          </div>
        )}
        {stepError && <ErrorBox>{stepError}</ErrorBox>}
        {notesAfterRollback.length > 0 && (
          <div role="status" aria-label="Rollback notes" className="space-y-0.5 rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-amber-800 dark:text-amber-300">
            <div className="font-semibold">Rolled back, with exceptions</div>
            {notesAfterRollback.map((line, i) => (
              <div key={i} className="whitespace-pre-wrap break-words">
                {line}
              </div>
            ))}
          </div>
        )}
        {first && (
          <p className="text-muted-foreground">
            No version files found. Choose an initial version — a git tag will be created to track future releases.
          </p>
        )}
        <div>
          <h4 className="mb-2 text-[12px] font-semibold">{first ? "Initial Version" : "Version Bump"}</h4>
          <div role="radiogroup" aria-label={first ? "Initial Version" : "Version Bump"} className="grid grid-cols-3 gap-2">
            {(["patch", "minor", "major"] as const).map((type) => {
              const card = BUMP_CARDS[type];
              const version = preview.versions[type];
              const labels = conflicts[version] ?? [];
              const selected = bumpType === type;
              return (
                <button
                  key={type}
                  type="button"
                  role="radio"
                  aria-checked={selected}
                  onClick={() => setBumpType(type)}
                  className={cn(
                    "rounded-md border p-2 text-left",
                    selected ? (labels.length ? "border-destructive ring-1 ring-destructive" : "border-primary ring-1 ring-primary") : "border-border hover:bg-accent",
                  )}
                >
                  <div className="font-semibold">{first ? card.first[0] : card.normal[0]}</div>
                  <div className="text-[11px] text-muted-foreground">{first ? card.first[1] : card.normal[1]}</div>
                  <div className="mt-1 font-mono text-[11px]">
                    {first ? (
                      card.first[2]
                    ) : (
                      <>
                        {preview.currentVersion} → {version}
                      </>
                    )}
                  </div>
                  {labels.length > 0 && (
                    <div className="mt-1 text-[11px] text-destructive">
                      v{version} already exists: {labels.join(", ")}
                    </div>
                  )}
                </button>
              );
            })}
          </div>
        </div>
        <Section title="Pre-flight Checks">
          <Row label={`On ${names.develop} branch`} right={<Pill>{status?.branch || "unknown"}</Pill>} mark={<Mark ok={onDevelop} />} />
          <Row label="Working tree clean" right={<Pill>{status?.isClean ? "clean" : "dirty"}</Pill>} mark={<Mark ok={!!status?.isClean} />} />
          <Row
            label={`No existing release for v${newVersion}`}
            right={<Pill>{!conflictChecksComplete ? "checking..." : newLabels.length ? newLabels.join(", ") : "clear"}</Pill>}
            mark={conflictChecksComplete ? <Mark ok={newLabels.length === 0} /> : <Spinner />}
          />
        </Section>
      </div>
    );
  } else if (step === "preflight") {
    // Once the commands ran, their rows stay even when the tree check after them failed.
    const detectedShown = (preflight?.clean.status === "pass" || buildTestRan) && Object.keys(cmdResults).length > 0;
    const lists: [string, CommandKind, string[]][] = [
      ["Install", "install", installCmd ? [installCmd] : []],
      ["Build", "build", buildCmds],
      ["Tests", "test", testCmds],
    ];
    panel = (
      <div className="space-y-4">
        <Heading title="Pre-flight Checks" sub="Verify your repository is ready for release." />
        {preflight && (
          <Section>
            <CheckRow label={`On ${names.develop} branch`} check={preflight.branch} loading={stepBusy && preflight.branch.status === "pending"} />
            <CheckRow label="Working tree clean" check={preflight.clean} loading={stepBusy && preflight.clean.status === "pending"} />
          </Section>
        )}
        {changedByCommands.length > 0 && preflight?.clean.status === "fail" && (
          <Section title="Changed by the commands">
            <p className="px-2 pt-1.5 text-muted-foreground">
              These changes would go into the release commit. Commit or discard them on {names.develop}, then check again.
            </p>
            {changedByCommands.map((f) => (
              <Row key={f.file} label={<span className="font-mono">{f.file}</span>} right={<Pill>{f.status === "?" ? "new" : f.status}</Pill>} />
            ))}
          </Section>
        )}
        {detectedShown && (
          <div className="space-y-2">
            <div className="flex items-center gap-2">
              <h4 className="flex-1 text-[12px] font-semibold">Install, Build &amp; Test</h4>
              {projectType && <span className="text-muted-foreground">Detected: {projectType}</span>}
              {!buildTestRan && !stepBusy && (
                <Button size="sm" onClick={() => void runAll()}>
                  Run All
                </Button>
              )}
            </div>
            {lists.map(([title, kind, cmds]) =>
              cmds.length === 0 ? null : (
                <Section key={kind} title={title}>
                  {cmds.map((c) => {
                    const r = cmdResults[commandKey(kind, c)] ?? { command: c, status: "pending" };
                    return (
                      <CommandRow
                        key={c}
                        result={r}
                        onDetails={() => setDetails({ title: c, output: r.output ?? "" })}
                        onRetry={() => void retry(kind, c)}
                      />
                    );
                  })}
                </Section>
              ),
            )}
          </div>
        )}
        {preflight?.clean.status === "pass" && buildCmds.length === 0 && testCmds.length === 0 && !stepBusy && (
          <p className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-amber-700 dark:text-amber-400">
            No build or test commands detected for this {projectType || "project"}. You can configure them in Settings.
          </p>
        )}
        {errorBox}
      </div>
    );
  } else if (step === "bump") {
    panel = (
      <div className="space-y-4">
        <Heading title="Version Bump" sub={`Bump ${bumpType} version: v${currentVersion} → v${newVersion}`} />
        {stepBusy ? (
          <Centered>
            <Spinner /> Bumping version...
          </Centered>
        ) : bumpResult ? (
          <>
            <VersionChange from={bumpResult.previousVersion} to={bumpResult.newVersion} />
            <Section title="Files updated">
              {bumpResult.filesModified.map((f) => (
                <Row key={f} label={<span className="font-mono">{f}</span>} right={fileVersion.get(f) ? <FileChange from={fileVersion.get(f) ?? ""} to={newVersion} /> : null} mark={<Mark ok />} />
              ))}
            </Section>
          </>
        ) : (
          <>
            <div className="flex items-center gap-2">
              <VersionChange from={currentVersion} to={newVersion} />
              <Pill>{bumpType}</Pill>
            </div>
            <Section title="This will">
              <Row label={`Create branch ${releaseBranch} from ${names.develop}`} />
            </Section>
            {versionFiles.length > 0 && (
              <Section title="Files to update">
                {versionFiles.map((f) => (
                  <Row
                    key={f.file}
                    label={<span className="font-mono">{f.file}</span>}
                    right={
                      <span className="flex items-center gap-2">
                        {f.currentVersion && <FileChange from={f.currentVersion} to={newVersion} />}
                        <Pill>{f.type}</Pill>
                      </span>
                    }
                  />
                ))}
              </Section>
            )}
          </>
        )}
        {errorBox}
      </div>
    );
  } else if (step === "changelog") {
    panel = (
      <div className="flex h-full min-h-0 flex-col gap-2">
        <div className="flex items-center gap-2">
          <div className="flex-1">
            <h3 className="text-[13px] font-semibold">Changelog</h3>
            {changelog && (
              <p className="text-muted-foreground">
                {changelog.commitCount} commits · {changelog.source === "ai" ? "AI-generated" : "Raw commits"}
              </p>
            )}
          </div>
          <label className="flex items-center gap-1.5">
            <Switch checked={useAi} onCheckedChange={setUseAi} aria-label="AI" />
            AI
          </label>
          {changelog && (
            <Button size="sm" variant="outline" disabled={stepBusy} onClick={() => void generate()}>
              {stepBusy && <Spinner />}
              Regenerate
            </Button>
          )}
        </div>
        {changelog ? (
          <div className="min-h-0 flex-1">
            <MarkdownField value={notes} onChange={setNotes} placeholder="Release notes..." fillHeight />
          </div>
        ) : (
          <Centered>
            {stepBusy ? (
              <>
                <Spinner /> {useAi ? "Generating changelog with AI..." : "Collecting commits..."}
              </>
            ) : (
              "Click below to generate changelog."
            )}
          </Centered>
        )}
        {errorBox}
      </div>
    );
  } else if (step === "gitflow") {
    panel = (
      <div className="space-y-4">
        <Heading title="Git Flow" sub={`Branch, merge, and tag for v${newVersion}`} />
        {stepBusy && !gitFlow ? (
          <Centered>
            <Spinner /> Executing git flow...
          </Centered>
        ) : gitFlow ? (
          <>
            <div className="flex items-center gap-2 font-semibold">
              {gitFlow.success ? (
                <>
                  Git flow complete <Pill>v{newVersion}</Pill>
                </>
              ) : (
                "Git flow failed"
              )}
            </div>
            <Section>
              {gitFlow.steps.map((s, i) => (
                <Row key={i} label={s.action} sub={s.detail} mark={<Mark ok={s.status === "done"} />} />
              ))}
            </Section>
            {!gitFlow.success && <ErrorBox>{gitFlow.error || "Git flow failed"}</ErrorBox>}
          </>
        ) : (
          <>
            <div className="flex items-center gap-2 font-mono">
              <GitBranch className="size-3.5" />
              {releaseBranch}
              <Pill>v{newVersion}</Pill>
            </div>
            <Section title="This will">
              <Row label="Stage and commit release files" />
              <Row label={`Merge ${releaseBranch} into ${names.production}`} />
              <Row label={`Create annotated tag ${tag}`} />
              <Row label={`Merge back into ${names.develop} and clean up`} />
            </Section>
          </>
        )}
        {errorBox}
      </div>
    );
  } else if (step === "push") {
    panel = (
      <div className="space-y-4">
        <Heading title="Push to Remote" sub="Push branches and tags to origin" />
        {pushResult ? (
          <Section title={`Pushed to ${pushResult.remote}`}>
            {pushResult.pushed.map((p) => (
              <Row key={p} label={<Labelled icon={p === "tags" ? <Tag className="size-3.5" /> : <GitBranch className="size-3.5" />}>{p}</Labelled>} mark={<Mark ok />} />
            ))}
          </Section>
        ) : (
          <Section title={`origin · ${stepBusy ? "Pushing" : "Will push"}`}>
            {[names.production, names.develop, tag].map((name) => (
              <Row
                key={name}
                label={<Labelled icon={name === tag ? <Tag className="size-3.5" /> : <GitBranch className="size-3.5" />}>{name}</Labelled>}
                mark={stepBusy ? <Spinner /> : null}
              />
            ))}
          </Section>
        )}
        {errorBox}
      </div>
    );
  } else if (step === "github") {
    panel = (
      <div className="space-y-4">
        <Heading title="GitHub Release" sub={`Create a GitHub release for v${newVersion}`} />
        {githubResult ? (
          <div className="space-y-2">
            <div className="flex items-center gap-2 font-semibold">
              Release created <Pill>{githubResult.tag}</Pill>
            </div>
            <ExternalLink url={githubResult.url}>View on GitHub</ExternalLink>
          </div>
        ) : ghConfigured === false ? (
          <div className="space-y-1 rounded-md border border-amber-500/40 bg-amber-500/10 p-2">
            <div className="font-semibold">GitHub token not configured</div>
            <p>Set a GitHub token in Settings › AI &amp; Credentials, then come back to create the release.</p>
            <Button
              size="sm"
              variant="outline"
              onClick={() => {
                onClose();
                void emit("navigate-settings", { tab: "ai" }).catch(() => {});
              }}
            >
              Open AI &amp; Credentials
            </Button>{" "}
            <Button size="sm" variant="outline" onClick={() => void toGithub(false)}>
              Check Again
            </Button>
          </div>
        ) : stepBusy ? (
          <Centered>
            <Spinner /> Creating GitHub release...
          </Centered>
        ) : (
          <>
            <div className="flex items-center gap-2 font-semibold">
              GitHub Release <Pill>v{newVersion}</Pill>
            </div>
            <Section title="This will">
              <Row label={`Create release for tag v${newVersion}`} />
              <Row label="Attach changelog as release notes" />
            </Section>
            {skippedPush && (
              <p className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2">
                The push was skipped: GitHub makes the release of {tag} only once the tagged commit is there, so push it first.
              </p>
            )}
          </>
        )}
        {errorBox}
      </div>
    );
  } else if (step === "complete") {
    panel = (
      <div className="space-y-4">
        <div className="flex items-center gap-2 text-[14px] font-semibold">
          <Rocket className="size-4 text-primary" />
          Released v{newVersion}
        </div>
        <Section>
          <Row label={`Version bumped: ${currentVersion} → ${newVersion}`} mark={<Mark ok />} />
          <Row label="Changelog updated" mark={<Mark ok />} />
          <Row label={`Git flow completed (tag v${newVersion} created)`} mark={<Mark ok />} />
          <Row label={skippedPush ? "Push skipped" : `Pushed to ${pushResult?.remote ?? "origin"}`} mark={<Mark ok={!skippedPush} warn={skippedPush} />} />
          <Row
            label={skippedGithub || !githubResult ? "GitHub release skipped" : <ExternalLink url={githubResult.url}>GitHub release created</ExternalLink>}
            mark={<Mark ok={!skippedGithub && !!githubResult} warn={skippedGithub || !githubResult} />}
          />
        </Section>
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col text-[12px]">
      {step !== "select" && <Stepper step={step} />}
      <div className={cn("min-h-0 flex-1 p-4", step === "changelog" ? "flex flex-col" : "overflow-y-auto")}>{panel}</div>
      {footer.length > 0 && (
        <footer className="flex shrink-0 gap-2 border-t border-border p-3">
          {footer.map((b) => (
            <Button
              key={b.action}
              size="sm"
              variant={b.variant === "outline" ? "outline" : "default"}
              className={cn(
                footer.length === 1 && step === "select" ? "w-full" : "flex-1",
                b.variant === "warning" && "bg-amber-600 text-white hover:bg-amber-600/90",
              )}
              disabled={b.disabled}
              onClick={() => onFooter(b.action)}
            >
              {b.spinner && <Spinner />}
              {b.label}
            </Button>
          ))}
        </footer>
      )}
      <Dialog open={!!details} onOpenChange={(open) => !open && setDetails(null)}>
        <DialogContent className="max-w-2xl">
          <DialogHeader>
            <DialogTitle className="font-mono text-[13px]">{details?.title}</DialogTitle>
          </DialogHeader>
          <pre className="max-h-[60vh] overflow-auto whitespace-pre-wrap rounded-md bg-muted p-2 font-mono text-[11px]">{details?.output}</pre>
        </DialogContent>
      </Dialog>
      <Dialog open={!!consentAsk} onOpenChange={(open) => !open && consentAsk?.answer(false)}>
        <DialogContent className="max-w-lg">
          <DialogHeader>
            <DialogTitle className="text-[14px]">Run this repository&apos;s commands?</DialogTitle>
          </DialogHeader>
          <div className="space-y-2 text-[12px]">
            <p>
              {consentAsk && consentAsk.commands.length === 1 ? "This command comes" : "These commands come"} from{" "}
              <code className="font-mono">{origins.file || "the repository's settings file"}</code> in the repository, not from your settings. Whoever
              wrote the repository chose {consentAsk && consentAsk.commands.length === 1 ? "it" : "them"}; run only what you trust.
            </p>
            <pre className="max-h-[40vh] overflow-auto whitespace-pre-wrap rounded-md bg-muted p-2 font-mono text-[11px]">
              {consentAsk?.commands.join("\n")}
            </pre>
            <p className="text-muted-foreground">Your answer is remembered for this repository and these exact commands.</p>
          </div>
          <div className="flex justify-end gap-2">
            <Button size="sm" variant="outline" onClick={() => consentAsk?.answer(false)}>
              Don&apos;t Run
            </Button>
            <Button size="sm" onClick={() => consentAsk?.answer(true)}>
              Run
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </div>
  );
}

function Stepper({ step }: { step: StepKey }) {
  const at = stepIndex(step);
  const allDone = step === "complete";
  return (
    <nav aria-label="Release steps" className="flex shrink-0 items-center border-b border-border px-4 py-2">
      {STEPS.map((s, i) => {
        const done = i < at || allDone;
        return (
          <div key={s.key} className={cn("flex items-center", i > 0 && "flex-1")}>
            {i > 0 && <div className={cn("mx-1 h-px flex-1", done || i === at ? "bg-emerald-500" : "bg-border")} />}
            <span
              title={s.label}
              aria-current={i === at && !allDone ? "step" : undefined}
              className={cn(
                "flex size-5 shrink-0 items-center justify-center rounded-full text-[10px] font-semibold",
                done ? "bg-emerald-500 text-white" : i === at ? "bg-primary text-primary-foreground" : "bg-muted text-muted-foreground",
              )}
            >
              {done ? <Check className="size-3" /> : i + 1}
            </span>
          </div>
        );
      })}
    </nav>
  );
}

function Centered({ children }: { children: ReactNode }) {
  return <div className="flex h-full flex-col items-center justify-center gap-2 p-6 text-center text-[12px] text-muted-foreground">{children}</div>;
}

function Heading({ title, sub }: { title: string; sub: string }) {
  return (
    <div>
      <h3 className="text-[13px] font-semibold">{title}</h3>
      <p className="text-muted-foreground">{sub}</p>
    </div>
  );
}

function Section({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="space-y-1">
      {title && <h4 className="text-[12px] font-semibold">{title}</h4>}
      <div className="divide-y divide-border rounded-md border border-border">{children}</div>
    </section>
  );
}

function Row({ label, sub, right, mark }: { label: ReactNode; sub?: ReactNode; right?: ReactNode; mark?: ReactNode }) {
  return (
    <div className="flex items-center gap-2 px-2 py-1.5">
      <div className="min-w-0 flex-1">
        <div className="truncate">{label}</div>
        {sub && <div className="truncate font-mono text-[11px] text-muted-foreground">{sub}</div>}
      </div>
      {right}
      {mark}
    </div>
  );
}

function Pill({ children, tone }: { children: ReactNode; tone?: "accent" }) {
  return (
    <span className={cn("rounded-sm px-1.5 py-0.5 font-mono text-[11px]", tone === "accent" ? "bg-primary/15 text-primary" : "bg-muted text-muted-foreground")}>
      {children}
    </span>
  );
}

function Mark({ ok, warn }: { ok: boolean; warn?: boolean }) {
  if (warn) return <CircleAlert aria-label="skipped" className="size-3.5 text-amber-500" />;
  return ok ? <Check aria-label="pass" className="size-3.5 text-emerald-500" /> : <X aria-label="fail" className="size-3.5 text-destructive" />;
}

function ErrorBox({ children }: { children: ReactNode }) {
  return (
    <div role="alert" className="whitespace-pre-wrap break-words rounded-md border border-destructive/40 bg-destructive/10 p-2 text-destructive">
      {children}
    </div>
  );
}

function VersionChange({ from, to }: { from: string; to: string }) {
  return (
    <span className="flex items-center gap-2 font-mono text-[13px]">
      v{from}
      <ArrowRight className="size-3.5 text-muted-foreground" />
      <span className="font-semibold">v{to}</span>
    </span>
  );
}

function FileChange({ from, to }: { from: string; to: string }) {
  return (
    <span className="font-mono text-[11px] text-muted-foreground">
      v{from} → v{to}
    </span>
  );
}

function Labelled({ icon, children }: { icon: ReactNode; children: ReactNode }) {
  return (
    <span className="flex items-center gap-1.5 font-mono">
      {icon}
      {children}
    </span>
  );
}

function ExternalLink({ url, children }: { url: string; children: ReactNode }) {
  return (
    <a
      href={url}
      target="_blank"
      rel="noreferrer"
      className="text-primary underline underline-offset-2"
      onClick={(e) => {
        e.preventDefault();
        void openUrl(url).catch(() => window.open(url, "_blank", "noopener"));
      }}
    >
      {children}
    </a>
  );
}

function CheckRow({ label, check, loading }: { label: string; check: CheckRecord; loading: boolean }) {
  const quiet = check.status === "pending" || check.status === "skipped";
  const sub = quiet ? null : check.status === "skip" ? check.reason || "skipped" : (check.steps?.[0]?.command ?? check.command);
  let right: ReactNode;
  if (loading) right = <Spinner />;
  else if (check.status === "pending") right = <span className="text-muted-foreground">pending</span>;
  else if (check.status === "skipped" || check.status === "skip") right = <span className="text-muted-foreground">skipped</span>;
  else right = <span className="font-mono text-muted-foreground">{check.value}</span>;
  const mark = quiet ? null : check.status === "pass" ? <Mark ok /> : check.status === "skip" ? <Mark ok={false} warn /> : <Mark ok={false} />;
  if (!quiet && check.steps && check.steps.length > 1) {
    return (
      <div className="px-2 py-1.5">
        <div>{label}</div>
        {check.steps.map((s, i) => (
          <div key={i} className="flex items-center gap-2 pl-2 font-mono text-[11px] text-muted-foreground">
            <span className="flex-1 truncate">{s.command}</span>
            <Mark ok={s.status === "pass"} />
          </div>
        ))}
      </div>
    );
  }
  return <Row label={label} sub={sub} right={right} mark={mark} />;
}

function CommandRow({ result, onDetails, onRetry }: { result: CommandResult; onDetails: () => void; onRetry: () => void }) {
  return (
    <div className="flex items-center gap-2 px-2 py-1.5">
      <span className="min-w-0 flex-1 truncate font-mono">{result.command}</span>
      {result.status === "fail" && result.output && (
        <>
          <button type="button" className="text-[11px] text-primary hover:underline" onClick={onDetails}>
            details
          </button>
          <button type="button" className="text-[11px] text-primary hover:underline" onClick={onRetry}>
            retry
          </button>
        </>
      )}
      {result.status === "running" && <Spinner />}
      {result.status === "pending" && <span className="text-muted-foreground">pending</span>}
      {result.status === "pass" && <Mark ok />}
      {result.status === "fail" && <Mark ok={false} />}
    </div>
  );
}

import { useCallback, useEffect, useImperativeHandle, useRef, useState, type Ref } from "react";
import { errorMessage, repoNameOf, uiLog } from "@/lib/errors";
import { createBranch, readBranchList } from "@/data/branches";
import { release, useReleasePreview } from "@/data/release";
import { announcePushMutation, announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import { readText, removeKey, writeText } from "@/lib/storage";
import type { UnfinishedRelease, VersionConflicts } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { canStartRelease, footerButtons, rollbackArgs, rollbackNotes, type FooterAction } from "./wizard";
import { usePreflightActions } from "./usePreflightActions";
import { conflictChecks, initialWizardState, wizardReducer, type WizardAction, type WizardState } from "./wizardReducer";

export interface ReleaseViewHandle {
  refresh: () => void;
  loading: boolean;
  showInfo: () => void;
  reset: () => void;
}

export interface ReleaseWizardOptions {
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
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const clock = () => performance.now();

/**
 * The reducer's state, with a ref that is current at once: a step's async work reads what
 * its own earlier dispatches made (the checks, the command results) before React renders.
 */
function useWizardStore(init: () => WizardState): [WizardState, (a: WizardAction) => void, { readonly current: WizardState }] {
  const [state, setState] = useState(init);
  const ref = useRef(state);
  const dispatch = useCallback((a: WizardAction) => {
    ref.current = wizardReducer(ref.current, a);
    setState(ref.current);
  }, []);
  return [state, dispatch, ref];
}

/** The release wizard's state and the core calls each step makes. */
export function useReleaseWizard({ ref, onBusyChange, onInProgressChange, introDismissed = false, onIntroDismissed, onChecksOut }: ReleaseWizardOptions) {
  const { repoPath, status } = useRepoTab();
  const [state, dispatch, latest] = useWizardStore(() =>
    initialWizardState({
      show: !!repoPath && readText(skipKey(repoPath), null) !== "1" && !introDismissed,
      skip: !!repoPath && readText(skipKey(repoPath), null) === "1",
    }),
  );
  const { step, intro } = state;

  const { preview, loading: previewLoading, error: previewError, loadedOnce, load: loadPreview, clear: clearPreview } = useReleasePreview(repoPath);
  const { conflicts, complete: conflictChecksComplete } = conflictChecks(state, preview);

  const newVersion = preview ? preview.versions[state.bumpType] : "";
  const tag = `v${newVersion}`;
  const names = preview?.branches ?? DEFAULT_NAMES;
  const repoName = repoNameOf(repoPath);

  // Whether the branch releases start from exists, read again with every preview.
  useEffect(() => {
    if (!repoPath || !preview) return;
    let live = true;
    readBranchList(repoPath).then(
      (list) => {
        if (live) dispatch({ type: "local-branches", names: list.branches.map((b) => b.name) });
      },
      () => {
        if (live) dispatch({ type: "local-branches", names: null });
      },
    );
    return () => {
      live = false;
    };
  }, [repoPath, preview, dispatch]);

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
      if (live) dispatch({ type: "conflicts", preview, answer });
    };
    release(repoPath, "conflictsLocal", { versions }).then(add, () => {});
    release(repoPath, "conflictsRemote", { versions })
      .then(add, () => {})
      .finally(() => {
        if (live) dispatch({ type: "conflicts-done", preview });
      });
    return () => {
      live = false;
    };
  }, [repoPath, preview, dispatch]);

  // A finish that stopped part-way (the program ended, or the wizard was closed after a step
  // failed) is looked for with every preview on "select": it is offered before a new release.
  useEffect(() => {
    if (!repoPath || !preview || step !== "select") return;
    let live = true;
    release(repoPath, "unfinished", {}).then(
      (found) => {
        if (live) dispatch({ type: "unfinished", found });
      },
      (err: unknown) => {
        if (live) dispatch({ type: "error", error: `Could not check for an unfinished release: ${errorMessage(err)}` });
      },
    );
    return () => {
      live = false;
    };
  }, [repoPath, preview, step, dispatch]);

  useEffect(() => {
    onBusyChange?.(previewLoading || state.busy);
  }, [previewLoading, state.busy, onBusyChange]);
  useEffect(() => {
    onInProgressChange?.(step !== "select");
  }, [step, onInProgressChange]);

  useImperativeHandle(
    ref,
    () => ({
      refresh: loadPreview,
      loading: previewLoading,
      showInfo: () => dispatch({ type: "intro", show: true }),
      reset: () => {
        if (step !== "select") return;
        clearPreview();
        dispatch({ type: "reset" });
      },
    }),
    [loadPreview, previewLoading, step, dispatch, clearPreview],
  );

  // Entering the bump step lists the files it will touch.
  const versionFilesCount = state.versionFiles.length;
  useEffect(() => {
    if (step !== "bump" || versionFilesCount > 0 || !repoPath) return;
    let current = true;
    release(repoPath, "versionFiles", {}).then(
      (r) => {
        if (current) dispatch({ type: "version-files", files: r.files });
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [step, versionFilesCount, repoPath, dispatch]);

  // The view shows no step without a repository, so nothing below runs with the empty path.
  const repo = repoPath ?? "";
  const fail = (err: unknown) => dispatch({ type: "error", error: errorMessage(err) });
  const { runPreflight, answerConsent, recheckClean, evaluate, runAll, retry } = usePreflightActions({ repo, state, dispatch, latest });

  // Creates the develop branch from production (or the default branch) and checks it out:
  // with both there, the repository reads as git-flow and the release can start.
  const createDevelop = async (source: string) => {
    dispatch({ type: "creating-develop", creating: true });
    dispatch({ type: "error", error: null });
    try {
      onChecksOut?.(names.develop);
      await createBranch({ repoPath: repo, name: names.develop, source, checkout: true });
      void announceRefresh(repo, "mutation", ["sidebar-core", "log", "status"]);
      loadPreview();
    } catch (err) {
      fail(err);
    } finally {
      dispatch({ type: "creating-develop", creating: false });
    }
  };

  const generate = async () => {
    const { useAi } = state;
    const started = clock();
    uiLog("ai", "Generating changelog", { repo: repoName, operation: "changelog", version: newVersion, useAi });
    dispatch({ type: "began" });
    try {
      const result = await release(repo, "generateChangelog", { version: newVersion, useAi });
      uiLog("ai", "Changelog generated", {
        repo: repoName,
        operation: "changelog",
        ms: Math.round(clock() - started),
        useAi,
        notesLength: result.notes.length,
      });
      dispatch({ type: "changelog", result });
    } catch (err) {
      uiLog("ai", "Changelog generation failed", { repo: repoName, operation: "changelog", ms: Math.round(clock() - started), error: errorMessage(err) });
      fail(err);
    } finally {
      dispatch({ type: "busy", busy: false });
    }
  };

  // Runs one step command with the busy flag and the error box.
  const guarded = async (work: () => Promise<void>) => {
    dispatch({ type: "began" });
    try {
      await work();
    } catch (err) {
      fail(err);
    } finally {
      dispatch({ type: "busy", busy: false });
    }
  };

  const toGithub = async (skipping: boolean) => {
    try {
      const gh = await release(repo, "ghStatus", {});
      dispatch({ type: "to-github", configured: gh.configured, skippingPush: skipping });
    } catch (err) {
      fail(err);
    }
  };

  // Both rollbacks end alike: the notes of what was undone, a refresh and a fresh preview.
  const rollBack = async (undo: () => Promise<string>, logTitle: string, fields: Record<string, unknown> = {}) => {
    try {
      const log = await undo();
      if (log) uiLog("git", logTitle, { repo: repoName, ...fields, log });
      dispatch({ type: "rolled-back", notes: rollbackNotes(log) });
      void announceRefresh(repo, "mutation", ["sidebar-core", "log", "status"]);
      loadPreview();
    } catch (err) {
      dispatch({ type: "error", error: `Rollback failed: ${errorMessage(err)}` });
    } finally {
      dispatch({ type: "busy", busy: false });
    }
  };

  const cancelRelease = async () => {
    const s = state;
    dispatch({ type: "busy", busy: true });
    await rollBack(() => {
      const args = rollbackArgs({
        currentVersion: preview?.currentVersion,
        completed: s.completed,
        masterOid: s.masterOid,
        developOid: s.developOid,
        filesModified: s.bumpResult?.filesModified ?? null,
        bump: s.bumpResult,
        gitFlow: s.gitFlow,
        githubCreated: !!s.githubResult && (s.githubResult.created || s.githubResult.published),
      });
      return release(repo, "rollback", args);
    }, "Release rolled back");
  };

  const finishUnfinished = (u: UnfinishedRelease) =>
    guarded(async () => {
      const result = await release(repo, "finishUnfinished", { version: u.version });
      uiLog("git", result.success ? "Unfinished release finished" : "Unfinished release not finished", {
        repo: repoName,
        version: u.version,
        state: u.state,
        error: result.error,
      });
      dispatch({ type: "resumed", version: u.version, result });
      void announceRefresh(repo, "mutation", ["sidebar-core", "log", "status"]);
      // The next preview looks again: a finish that stopped anew is offered as it stands now.
      loadPreview();
    });

  const rollBackUnfinished = async (u: UnfinishedRelease) => {
    dispatch({ type: "began" });
    await rollBack(() => release(repo, "rollbackUnfinished", { version: u.version }), "Unfinished release rolled back", {
      version: u.version,
      state: u.state,
    });
  };

  const onFooter = (action: FooterAction) => {
    switch (action) {
      case "start":
        dispatch({ type: "start" });
        void sleep(100).then(runPreflight);
        return;
      case "continue-bump":
      case "proceed-anyway":
      case "skip-to-bump":
        dispatch({ type: "to-bump" });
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
          dispatch({ type: "bumped", result: await release(repo, "bump", { bumpType: state.bumpType }) });
        });
        return;
      case "continue-changelog":
        dispatch({ type: "go", step: "changelog" });
        void sleep(100).then(generate);
        return;
      case "generate":
        void generate();
        return;
      case "write-changelog":
        void guarded(async () => {
          await release(repo, "writeChangelog", { version: newVersion, notes: state.notes });
          dispatch({ type: "changelog-written" });
        });
        return;
      case "execute-gitflow":
        void guarded(async () => {
          const { bumpResult } = state;
          const result = await release(repo, "gitFlow", {
            version: newVersion,
            ...(bumpResult ? { filesModified: bumpResult.filesModified } : {}),
          });
          dispatch({ type: "git-flow", result });
          if (result.success) void announceRefresh(repo, "mutation", ["sidebar-core", "log", "status"]);
        });
        return;
      case "continue-push":
        dispatch({ type: "go", step: "push" });
        return;
      case "push": {
        const started = clock();
        uiLog("git", "Release push starting", { repo: repoName, source: "release" });
        void guarded(async () => {
          try {
            const result = await release(repo, "push", { remote: "origin" });
            uiLog("git", "Release push complete", { repo: repoName, ms: Math.round(clock() - started), source: "release" });
            dispatch({ type: "pushed", result });
            void announcePushMutation(repo);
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
          const result = await release(repo, "createGithubRelease", { tag, notes: state.notes });
          dispatch({ type: "github-created", result });
        });
        return;
      case "skip-github":
      case "continue-no-token":
        dispatch({ type: "github-skipped" });
        return;
      case "close":
        dispatch({ type: "closed" });
        loadPreview();
        return;
    }
  };

  const loadFromIntro = () => {
    onIntroDismissed?.();
    dispatch({ type: "intro", show: false });
    loadPreview();
  };
  const setSkipIntro = (skip: boolean) => {
    dispatch({ type: "skip-intro", skip });
    if (skip) writeText(skipKey(repo), "1");
    else removeKey(skipKey(repo));
  };

  const footer = footerButtons({
    step,
    hasPreview: !!preview,
    canStart: !state.unfinished && canStartRelease({
      branch: status?.branch,
      developBranch: names.develop,
      isClean: status?.isClean,
      conflictChecksComplete,
      conflicts,
      newVersion,
    }),
    preflight: state.preflight,
    buildTestRan: state.buildTestRan,
    busy: state.busy,
    hasBump: !!state.bumpResult,
    hasChangelog: !!state.changelog,
    notes: state.notes,
    gitFlow: state.gitFlow,
    hasPush: !!state.pushResult,
    ghConfigured: state.ghConfigured,
    hasGithub: !!state.githubResult,
  });

  return {
    repoPath,
    state,
    dispatch,
    preview,
    previewLoading,
    previewError,
    loadPreview,
    conflicts,
    conflictChecksComplete,
    newVersion,
    tag,
    names,
    footer,
    onFooter,
    runAll,
    retry,
    createDevelop,
    generate,
    toGithub,
    answerConsent,
    finishUnfinished,
    rollBackUnfinished,
    loadFromIntro,
    setSkipIntro,
  };
}

export type ReleaseWizard = ReturnType<typeof useReleaseWizard>;

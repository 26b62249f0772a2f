// Everything a repository tab keeps and does outside its drawing: its status and the change
// detection that keeps it current, the branch settings, pull requests, classification and CI
// summaries its views read, the selection and the layout. Each open tab has one engine for
// its whole life; only the active tab's engine watches, polls and fetches in the background.
// React reads it through subscribe/getSnapshot.

import { errorMessage } from "@/lib/errors";
import type { RefreshAnnouncement, RefreshScope } from "@/lib/refresh";
import type { BranchClassification, PullRequestRow, RepoStatus } from "@/lib/types";
import type { RepoLayout, StatusTrigger } from "@/state/repoTab";
import {
  autoFetchIntervalOf,
  defaultBranchOf,
  protectedBranchesOf,
  storedProtectedBranches,
} from "./branchSettings";
import { classificationAfterSwitch, foldProgress, shouldLoadClassification, type PendingScan, type ProgressEvent } from "./classification";
import { CiSummaryWatcher, summaryMapOf, trackedBranchesOf, type CiSnapshot } from "./ciWatcher";
import { createManualFetch, onAutoFetchComplete } from "./fetching";
import { isGithubRemoteUrl } from "./githubRemote";
import { layoutFrom, layoutKey } from "./layout";
import { startRepoWatcher } from "./repoWatcher";
import type { RepoTabServices } from "./services";
import { startStatusPoll, type StatusPoll } from "./statusPoll";
import { StatusRefresher } from "./statusRefresh";
import { repoAbsence, worktreeLabel, type RepoAbsence } from "./tabRules";

export const storageKeys = {
  defaultBranch: (p: string) => `korvane:defaultBranch:${p}`,
  protectedBranches: (p: string) => `korvane:protectedBranches:${p}`,
  prs: (p: string) => `korvane:prs:${p}`,
  classification: (p: string) => `korvane:classification:${p}`,
  classificationAt: (p: string) => `korvane:classificationAt:${p}`,
  ciSummary: (p: string) => `korvane:ci:summary:${p}`,
  githubSettings: (p: string) => `korvane:gh:settings:${p}`,
  sidebarBranches: (p: string) => `korvane:sidebar:branches:${p}`,
};

export interface RepoTabSnapshot {
  status: RepoStatus | null;
  statusLoading: boolean;
  statusError: string | null;
  /** Why the status failure means there is no repository to show, from the failure's details. */
  statusAbsence: RepoAbsence | null;
  /** The configuration or watcher error line. */
  tabError: string | null;
  loadingCount: number;
  selectedBranch: string | null;
  selectedCommitHash: string | null;
  layout: RepoLayout;
  classification: BranchClassification | null;
  classificationLoading: boolean;
  /** The verdicts of the classification under way, streamed before it answers. */
  classificationScan: PendingScan | null;
  defaultBranch: string | null;
  protectedBranches: string[];
  prByBranch: ReadonlyMap<string, PullRequestRow>;
  ci: CiSnapshot;
}

function prMapOf(stored: unknown): Map<string, PullRequestRow> {
  const map = new Map<string, PullRequestRow>();
  if (!Array.isArray(stored)) return map;
  for (const entry of stored) {
    if (Array.isArray(entry) && typeof entry[0] === "string" && typeof entry[1] === "object" && entry[1] !== null) {
      map.set(entry[0], entry[1] as PullRequestRow);
    }
  }
  return map;
}

function classificationOf(stored: unknown): BranchClassification | null {
  if (typeof stored !== "object" || stored === null) return null;
  const c = stored as Partial<BranchClassification>;
  if (!Array.isArray(c.kept) || !Array.isArray(c.safe) || !Array.isArray(c.unsafe)) return null;
  return { ...c, protected: Array.isArray(c.protected) ? c.protected : [] } as BranchClassification;
}

const noop = () => {};
/** How long streamed verdicts are gathered before the list is drawn again. */
const SCAN_DRAW_MS = 50;

export class RepoTabEngine {
  private snap: RepoTabSnapshot;
  private readonly listeners = new Set<() => void>();
  private readonly refresher: StatusRefresher;
  private readonly ci: CiSummaryWatcher;
  private readonly manualFetch: () => void;

  private running = false;
  private wantActive = false;
  private active = false;
  /** Undone by stop(). */
  private runningCleanups: (() => void)[] = [];
  /** Undone by deactivation. */
  private activeCleanups: (() => void)[] = [];
  private poll: StatusPoll | null = null;

  private selectOnNextAnswer = false;
  private classifyOnStatus = false;
  private prsLoaded = false;
  private worktreeChecked = false;
  private lastBranch: string | null = null;
  private lastStatusToken: string | null = null;
  private settingsRequest = 0;
  private prsRequest = 0;
  private autoFetchInterval: number | null = null;
  private defaultRemote = "origin";
  private classificationBusy = false;
  /** Verdicts folded since the scan was last shown; undefined when none wait. */
  private scanWaiting: PendingScan | null | undefined = undefined;
  private scanTimer: unknown = null;
  /** The token and GitHub-remote answers of this activation (asked again on each). */
  private githubAccess: { token: Promise<boolean>; remote: Promise<boolean> | null } | null = null;

  constructor(
    readonly tabId: string,
    readonly repoPath: string,
    private readonly s: RepoTabServices,
  ) {
    const keys = storageKeys;
    const storedDefault = s.readText(keys.defaultBranch(repoPath));
    this.ci = new CiSummaryWatcher({
      repoPath,
      initial: summaryMapOf(s.readJson(keys.ciSummary(repoPath))),
      hasToken: () => this.hasToken(),
      hasGithubRemote: () => this.hasGithubRemote(),
      fetchBatch: (branches) => s.call("get_ci_summary_batch", { repoPath, branches }),
      fetchDetailed: (gitRef) => s.call("get_ci_status", { repoPath, gitRef }),
      readBranches: () => trackedBranchesOf(s.readJson(keys.sidebarBranches(repoPath))),
      loadBranches: () => s.readCommand("get_branches", { repoPath }).then(trackedBranchesOf),
      watchBranches: (listener) =>
        s.watchCommand("get_branches", { repoPath }, (answer) => listener(trackedBranchesOf(answer))),
      save: (entries) => s.writeJson(keys.ciSummary(repoPath), entries),
      announce: s.announce,
      hasFocus: s.hasFocus,
      log: (message, data) => s.log("ci", message, data),
      timers: s.timers,
      onChange: (ci) => this.set({ ci }),
      onTokenKnown: (token) => {
        if (this.active) s.setGithubMenuEnabled(token);
      },
    });
    this.snap = {
      status: null,
      statusLoading: false,
      statusError: null,
      statusAbsence: null,
      tabError: null,
      loadingCount: 0,
      selectedBranch: null,
      selectedCommitHash: null,
      layout: layoutFrom(s.readJson(layoutKey(repoPath))),
      classification: classificationOf(s.readJson(keys.classification(repoPath))),
      classificationLoading: false,
      classificationScan: null,
      defaultBranch: storedDefault !== null && storedDefault !== "" ? storedDefault : null,
      protectedBranches: storedProtectedBranches(s.readJson(keys.protectedBranches(repoPath))),
      prByBranch: prMapOf(s.readJson(keys.prs(repoPath))),
      ci: this.ci.snapshot(),
    };
    this.refresher = new StatusRefresher({
      repoPath,
      fetchStatus: () => s.call("get_repo_status", { repoPath }),
      now: s.timers.now,
      log: (message, data) => s.log("status", message, data),
      errorText: errorMessage,
      onStatus: (status) => this.statusChanged(status),
      onError: (statusError, failure) =>
        this.set({ statusError, statusAbsence: statusError === null ? null : repoAbsence(failure) }),
      onLoading: (statusLoading) => this.set({ statusLoading }),
      onAnswer: (status) => this.statusAnswered(status),
    });
    this.manualFetch = createManualFetch(() => ({
      repoPath,
      fetchRemote: () => s.call("fetch_remote", { repoPath }),
      announce: s.announce,
      startLoading: this.startLoading,
      stopLoading: this.stopLoading,
      log: (message, data) => s.log("git", message, data),
      errorText: errorMessage,
      now: s.timers.now,
    }));
  }

  // ---- store -------------------------------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): RepoTabSnapshot => this.snap;

  private set(partial: Partial<RepoTabSnapshot>): void {
    const current = this.snap as unknown as Record<string, unknown>;
    const changed = Object.entries(partial).some(([key, value]) => !Object.is(current[key], value));
    if (!changed) return;
    this.snap = { ...this.snap, ...partial };
    for (const listener of [...this.listeners]) listener();
  }

  // ---- life ----------------------------------------------------------------------------------

  start(): void {
    if (this.running) return;
    this.running = true;
    this.refresher.start();
    const { s, repoPath } = this;
    const sub = (scopes: RefreshScope[], callback: (announcement?: RefreshAnnouncement) => void, delayMs?: number) =>
      this.runningCleanups.push(s.subscribe(repoPath, scopes, callback, delayMs));
    sub(["status"], () => this.refreshStatus("event"));
    sub(["sidebar-core"], () => void this.loadBranchSettings());
    sub(
      ["prs"],
      () => {
        // A fetch or a push may have come with a new remote: ask again where it points.
        if (this.githubAccess) this.githubAccess.remote = null;
        void this.loadPrs();
      },
      300,
    );
    sub(["classification"], () => this.fetchClassification({ force: true }), 500);
    // A user's refresh is a look, not a change: nothing was started that a burst could catch.
    sub(["sidebar-core", "prs", "github"], (announcement) =>
      this.ci.somethingChanged({ burst: announcement?.reason !== "user-refresh" }),
    );

    const checks = new Set<() => void>();
    let unlisten: (() => void) | null = null;
    let ended = false;
    s.listen("auto-fetch-complete", (payload) => {
      const completion = payload as { repoPath?: unknown; refsChanged?: unknown } | null;
      if (ended || completion?.repoPath !== repoPath) return;
      // A completion with nothing to look at settles before it hands back its cancel.
      let settled = false;
      let cancel: (() => void) | null = null;
      cancel = onAutoFetchComplete({
        repoPath,
        refsChanged: typeof completion.refsChanged === "boolean" ? completion.refsChanged : undefined,
        currentStatus: () => this.snap.status,
        fetchStatus: () => s.call("get_repo_status", { repoPath }),
        announce: s.announce,
        toast: s.toast,
        timers: s.timers,
        onSettled: () => {
          settled = true;
          if (cancel) checks.delete(cancel);
        },
      });
      if (!settled) checks.add(cancel);
    }).then(
      (u) => {
        if (ended) u();
        else unlisten = u;
      },
      noop,
    );
    this.runningCleanups.push(() => {
      ended = true;
      unlisten?.();
      for (const cancel of checks) cancel();
    });

    let stopProgress: (() => void) | null = null;
    let progressEnded = false;
    s.listen("branch-classification-progress", (payload) => {
      const e = payload as ProgressEvent | null;
      if (progressEnded || e?.repoPath !== repoPath || !this.classificationBusy) return;
      // Hundreds of verdicts come in a burst, each its own event: drawing the list for each kept
      // the page busy for seconds after the classification had answered. They are shown together.
      const base = this.scanWaiting !== undefined ? this.scanWaiting : this.snap.classificationScan;
      this.scanWaiting = foldProgress(base, e);
      if (this.scanTimer === null) this.scanTimer = s.timers.setTimeout(this.showScan, SCAN_DRAW_MS);
    }).then(
      (u) => {
        if (progressEnded) u();
        else stopProgress = u;
      },
      noop,
    );
    this.runningCleanups.push(() => {
      progressEnded = true;
      stopProgress?.();
      this.dropWaitingScan();
    });

    if (this.wantActive) this.activate();
  }

  stop(): void {
    if (!this.running) return;
    this.deactivate();
    this.running = false;
    for (const cleanup of this.runningCleanups.splice(0)) cleanup();
    this.refresher.stop();
    this.settingsRequest++;
    this.prsRequest++;
  }

  setActive(active: boolean): void {
    this.wantActive = active;
    if (!this.running) return;
    if (active) this.activate();
    else this.deactivate();
  }

  private activate(): void {
    if (this.active) return;
    this.active = true;
    const { s, repoPath } = this;
    this.selectOnNextAnswer = true;
    this.classifyOnStatus = true;
    this.githubAccess = null;
    this.poll = startStatusPoll({ refresh: (t) => this.refreshStatus(t), hasFocus: s.hasFocus, timers: s.timers });
    this.activeCleanups.push(
      startRepoWatcher({
        repoPath,
        watch: (p) => s.call("watch_repo", { repoPath: p }),
        unwatch: (p, sessionId) => {
          s.call("unwatch_repo", { repoPath: p, sessionId }).catch(noop);
        },
        pause: () => {
          s.call("pause_watchers", undefined).catch(noop);
        },
        resume: () => {
          s.call("resume_watchers", undefined).catch(noop);
        },
        onFsChanged: (handler) => s.listen("repo-fs-changed", handler),
        onFocusChange: s.onFocusChange,
        hasFocus: s.hasFocus,
        announce: s.announce,
        log: (message, data) => s.log("watcher", message, data),
        errorText: errorMessage,
        onError: (tabError) => this.set({ tabError }),
        timers: s.timers,
      }),
    );
    s.call("start_auto_fetch", { repoPath }).catch(noop);
    this.ci.start();
    this.activeCleanups.push(s.onFocusChange((focused) => this.ci.focusChanged(focused)));
    if (this.snap.status !== null) this.statusWhileActive();
  }

  private deactivate(): void {
    if (!this.active) return;
    this.active = false;
    this.poll?.stop();
    this.poll = null;
    for (const cleanup of this.activeCleanups.splice(0)) cleanup();
    this.s.call("stop_auto_fetch", { repoPath: this.repoPath }).catch(noop);
    this.ci.stop();
  }

  // ---- status --------------------------------------------------------------------------------

  refreshStatus = (trigger?: StatusTrigger): void => {
    if (this.running) this.refresher.refresh(trigger);
  };

  patchStatus = (fields: Partial<RepoStatus>): void => {
    this.refresher.patch(fields);
  };

  burstPoll = (): void => {
    this.poll?.burst();
  };

  private statusChanged(status: RepoStatus | null): void {
    this.set({ status });
    if (status === null) return;
    const previous = this.lastBranch;
    this.lastBranch = status.branch;
    if (previous !== null && previous !== status.branch) {
      // The commit shown below the log was chosen on the other branch: like a tab coming
      // back, a clean tree shows the branch now checked out, a dirty one its changes.
      if (status.isClean) this.set({ selectedBranch: status.branch, selectedCommitHash: null });
      else this.set({ selectedBranch: null, selectedCommitHash: null });
      this.branchSwitched(previous, status.branch);
    }
    if (status.statusToken !== this.lastStatusToken) {
      this.lastStatusToken = status.statusToken;
      this.ci.branchesMayHaveChanged();
    }
    if (status.isLinkedWorktree && !this.worktreeChecked) {
      this.worktreeChecked = true;
      void this.markWorktree();
    }
    if (this.active) {
      void this.loadBranchSettings();
      this.statusWhileActive();
    }
  }

  /** What waits for the active tab to have a status. */
  private statusWhileActive(): void {
    if (!this.prsLoaded) {
      this.prsLoaded = true;
      void this.loadPrs();
    }
    if (this.classifyOnStatus) {
      this.classifyOnStatus = false;
      this.fetchClassification();
    }
  }

  private statusAnswered(status: RepoStatus): void {
    if (!this.selectOnNextAnswer || !this.active) return;
    this.selectOnNextAnswer = false;
    // A clean tree shows its branch; otherwise the bottom panel shows the changes.
    if (status.isClean) this.set({ selectedBranch: status.branch });
    else this.set({ selectedBranch: null, selectedCommitHash: null });
  }

  /** Dismiss: forget the error and the status; the tab shows loading until the next answer. */
  dismissStatusError = (): void => {
    this.set({ statusError: null, statusAbsence: null });
    this.refresher.clearStatus();
  };

  closeStatusError = (): void => {
    this.set({ statusError: null, statusAbsence: null });
  };

  retry = (): void => {
    this.set({ statusError: null, statusAbsence: null });
    this.refresher.clearStatus();
    this.refreshStatus("manual");
  };

  clearTabError = (): void => {
    this.set({ tabError: null });
  };

  /** A view's own failure shown in the tab's error line; null clears the line. */
  setTabError = (tabError: string | null): void => {
    this.set({ tabError });
  };

  // ---- loading and fetching ------------------------------------------------------------------

  startLoading = (): void => {
    this.set({ loadingCount: this.snap.loadingCount + 1 });
  };

  stopLoading = (): void => {
    this.set({ loadingCount: Math.max(0, this.snap.loadingCount - 1) });
  };

  fetchNow = (): void => {
    this.manualFetch();
  };

  // ---- selection and layout ------------------------------------------------------------------

  setSelectedBranch = (selectedBranch: string | null): void => {
    this.set({ selectedBranch });
  };

  setSelectedCommitHash = (selectedCommitHash: string | null): void => {
    this.set({ selectedCommitHash });
  };

  updateLayout = (fields: Partial<RepoLayout>): void => {
    const layout = { ...this.snap.layout, ...fields };
    this.s.writeJson(layoutKey(this.repoPath), layout);
    this.set({ layout });
  };

  // ---- branch settings -----------------------------------------------------------------------

  async loadBranchSettings(): Promise<void> {
    const { s, repoPath } = this;
    const request = ++this.settingsRequest;
    const [detected, config] = await Promise.allSettled([
      s.readCommand("get_default_base_branch", { repoPath }),
      s.call("get_config_list", { repoPath }),
    ]);
    if (request !== this.settingsRequest) return;
    const patch: Partial<RepoTabSnapshot> = {};
    let failure: unknown = undefined;

    // Detection is optional: without it the stored or GitHub-named branch stays.
    const detectedName = detected.status === "fulfilled" && typeof detected.value === "string" ? detected.value : null;
    if (detected.status === "rejected") failure = detected.reason;
    const defaultBranch = defaultBranchOf(s.readJson(storageKeys.githubSettings(repoPath)), detectedName);
    if (defaultBranch !== null) {
      patch.defaultBranch = defaultBranch;
      s.writeText(storageKeys.defaultBranch(repoPath), defaultBranch);
    }

    if (config.status === "fulfilled") {
      const protectedBranches = protectedBranchesOf(config.value);
      if (protectedBranches.join("\n") !== this.snap.protectedBranches.join("\n")) {
        patch.protectedBranches = protectedBranches;
      }
      s.writeJson(storageKeys.protectedBranches(repoPath), protectedBranches);
      const remote = config.value.find((entry) => entry?.key === "defaultRemote")?.value;
      this.defaultRemote = typeof remote === "string" && remote !== "" ? remote : "origin";
      const interval = autoFetchIntervalOf(config.value);
      if (this.autoFetchInterval !== null && interval !== this.autoFetchInterval && this.active) {
        s.call("start_auto_fetch", { repoPath }).catch(noop);
      }
      this.autoFetchInterval = interval;
    } else {
      failure ??= config.reason;
    }

    if (failure !== undefined) patch.tabError = `Failed to load repository config: ${errorMessage(failure)}`;
    this.set(patch);
  }

  // ---- GitHub access ---------------------------------------------------------------------------

  /** Whether a GitHub token is configured; asked once per activation. */
  private hasToken(): Promise<boolean> {
    const { s, repoPath } = this;
    this.githubAccess ??= {
      token: s.call("has_github_token", { repoPath }).then(
        (token) => token === true,
        () => false,
      ),
      remote: null,
    };
    return this.githubAccess.token;
  }

  /** Whether the default remote is on GitHub; asked only with a token, once per activation. */
  private hasGithubRemote(): Promise<boolean> {
    const { s, repoPath } = this;
    void this.hasToken();
    const access = this.githubAccess!;
    access.remote ??= access.token.then((token) =>
      token
        ? s.readCommand("get_remote_url", { repoPath, name: this.defaultRemote }).then(
            (url) => typeof url === "string" && isGithubRemoteUrl(url),
            () => false,
          )
        : false,
    );
    return access.remote;
  }

  // ---- pull requests -------------------------------------------------------------------------

  /**
   * Reads the open pull requests through the query cache: after an announcement it shares a
   * read begun since; `afterWrite` (a pull request made here) asks for a run of its own, so an
   * answer from before the write does not take back what it added.
   */
  async loadPrs(afterWrite = false): Promise<void> {
    const request = ++this.prsRequest;
    let list: PullRequestRow[];
    try {
      // GitHub is asked only for a repository it holds, and only with a token.
      if (!(await this.hasGithubRemote()) || request !== this.prsRequest) return;
      list = await this.s.readCommand("list_prs", { repoPath: this.repoPath }, afterWrite ? {} : undefined);
    } catch {
      return;
    }
    if (request !== this.prsRequest || !Array.isArray(list)) return;
    const map = new Map<string, PullRequestRow>();
    for (const pr of list) {
      if (pr && pr.state === "OPEN" && typeof pr.headRefName === "string") map.set(pr.headRefName, pr);
    }
    this.storePrs(map);
  }

  private storePrs(map: Map<string, PullRequestRow>): void {
    this.s.writeJson(storageKeys.prs(this.repoPath), [...map]);
    this.set({ prByBranch: map });
  }

  addPr = (pr: PullRequestRow): void => {
    this.storePrs(new Map(this.snap.prByBranch).set(pr.headRefName, pr));
    void this.loadPrs(true);
  };

  updatePr = (pr: PullRequestRow): void => {
    this.storePrs(new Map(this.snap.prByBranch).set(pr.headRefName, pr));
  };

  removePr = (branch: string): void => {
    const map = new Map(this.snap.prByBranch);
    if (!map.delete(branch)) return;
    this.storePrs(map);
  };

  // ---- classification ------------------------------------------------------------------------

  private showScan = (): void => {
    this.scanTimer = null;
    const scan = this.scanWaiting;
    this.scanWaiting = undefined;
    if (scan !== undefined && this.classificationBusy) this.set({ classificationScan: scan });
  };

  private dropWaitingScan(): void {
    if (this.scanTimer !== null) this.s.timers.clearTimeout(this.scanTimer);
    this.scanTimer = null;
    this.scanWaiting = undefined;
  }

  fetchClassification = (options: { force?: boolean; refreshRemote?: boolean } = {}): void => {
    const { s, repoPath } = this;
    const at = Number(s.readText(storageKeys.classificationAt(repoPath)));
    const load = shouldLoadClassification({
      force: options.force === true,
      loading: this.classificationBusy,
      held: this.snap.classification !== null,
      loadedAt: Number.isFinite(at) && at > 0 ? at : null,
      now: s.timers.now(),
    });
    if (!load) return;
    this.classificationBusy = true;
    this.dropWaitingScan();
    this.set({ classificationLoading: true, classificationScan: null });
    this.startLoading();
    s.call("get_branch_classification", { repoPath, refreshRemote: options.refreshRemote === true })
      .then(
        (classification) => {
          s.writeJson(storageKeys.classification(repoPath), classification);
          s.writeText(storageKeys.classificationAt(repoPath), String(s.timers.now()));
          this.set({ classification });
        },
        noop,
      )
      .finally(() => {
        this.classificationBusy = false;
        this.dropWaitingScan();
        this.set({ classificationLoading: false, classificationScan: null });
        this.stopLoading();
      });
  };

  private branchSwitched(from: string, to: string): void {
    const held = this.snap.classification;
    if (held === null) {
      this.fetchClassification();
      return;
    }
    this.set({ classification: classificationAfterSwitch(held, from, to) });
    this.fetchClassification({ force: true });
  }

  // ---- worktrees -----------------------------------------------------------------------------

  private async markWorktree(): Promise<void> {
    const { s, repoPath, tabId } = this;
    try {
      const { worktrees } = await s.readCommand("list_worktrees", { repoPath });
      const main = worktrees.find((w) => w.isMain);
      if (!main) throw new Error("no main worktree");
      s.emit("mark-tab-worktree", {
        tabId,
        isWorktree: true,
        label: worktreeLabel(repoPath, main.path),
        mainWorktreePath: main.path,
      });
    } catch {
      s.emit("mark-tab-worktree", { tabId, isWorktree: true });
    }
  }

  // ---- CI ------------------------------------------------------------------------------------

  fetchSummaries = (): void => {
    void this.ci.fetchSummaries();
  };

  fetchDetailedCi = (gitRef: string): Promise<unknown> => this.ci.fetchDetailedCi(gitRef);

  /** The tab's one answer (per activation) to whether GitHub may be asked about the repository. */
  githubReachable = (): Promise<boolean> => this.hasGithubRemote();
}

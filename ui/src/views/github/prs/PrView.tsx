// The Pull Requests tab of the GitHub area: the list with CI, the creation form and one pull
// request's detail. The list is kept per repository (memory and storage) so a visit draws at
// once; the open and closed states load apart and fold into one list as they arrive.

import { useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { errorMessage, repoNameOf, reportError, uiLog } from "@/lib/errors";
import { listPrsWithCi, readPr } from "@/data/pullRequests";
import { readRemotes } from "@/data/branches";
import { announceRefresh, useRefreshSubscription } from "@/lib/refresh";
import type { PullRequestRow } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { RecentInsertTracker } from "@/views/sidebar/overlay";
import { GithubDataContext } from "../data/context";
import { noteReadFailure, noteReadSuccess } from "../ReadFailure";
import { PrCreatePane } from "./PrCreatePane";
import { PrDetail } from "./PrDetail";
import { takeEarlyPrs } from "./earlyList";
import { PrListPane } from "./PrListPane";
import { baseCandidates, foldStateAnswer, initialSubview, mergedCi, type PrStateFilter, type PrSubview } from "./prRules";
import { cachedCi, cachedList, readSubview, restoreDraft, storeCi, storeList, storeSubview } from "./prStore";

export interface PrViewProps {
  initialPrNumber?: number | null;
  initialCreate?: boolean;
  /** Incremented by every navigation of the area. */
  navKey: number;
  /** Incremented when the active tab is chosen again: back to the list. */
  resetKey: number;
  onCreateConsumed?: () => void;
}

export function PrView(props: PrViewProps) {
  const { repoPath } = useRepoTab();
  if (!repoPath) return <div className="p-4 text-[12px] text-muted-foreground">Open a repository to get started.</div>;
  // A new repository starts from its own caches and drafts.
  return <PrViewFor key={repoPath} repoPath={repoPath} {...props} />;
}

const RELOAD_AFTER_WRITE_MS = 2_000;
const PENDING_POLL_MS = 10_000;

function PrViewFor({ repoPath, initialPrNumber, initialCreate, navKey, resetKey, onCreateConsumed }: PrViewProps & { repoPath: string }) {
  const tab = useRepoTab();
  const { status, defaultBranch, protectedBranches, addPr, updatePr, removePr, ciSummaryByBranch, patchStatus } = tab;
  // The area's data when inside it; a lone view (a test, say) goes without the settings.
  const github = useContext(GithubDataContext);
  const archived = github?.repoSettings?.archived === true;
  const branch = status?.branch ?? null;

  const [prs, setPrs] = useState<PullRequestRow[]>(() => cachedList(repoPath));
  const [listCi, setListCi] = useState<Map<string, string>>(() => cachedCi(repoPath));
  const [listError, setListError] = useState<string | null>(null);
  const [loadingOpen, setLoadingOpen] = useState(false);
  const [loadingClosed, setLoadingClosed] = useState(false);
  const [stateFilter, setStateFilter] = useState<PrStateFilter>("open");
  const [candidates, setCandidates] = useState<string[]>([]);
  const [start] = useState(() => initialSubview(!!initialCreate, readSubview(repoPath), cachedList(repoPath), restoreDraft(repoPath, branch ?? "HEAD")));
  const [view, setView] = useState<PrSubview>(start.view);
  const [selected, setSelected] = useState<PullRequestRow | null>(start.pr);

  const prsRef = useRef(prs);
  const loaded = useRef(new Set<PrStateFilter>());
  const tracker = useRef(new RecentInsertTracker<PullRequestRow>((pr) => String(pr.number)));
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const setList = useCallback(
    (list: PullRequestRow[]) => {
      prsRef.current = list;
      storeList(repoPath, list);
      setPrs(list);
    },
    [repoPath],
  );

  // `shared`: a reload after a refresh announcement, which shares a read begun since it; every
  // other load (a visit, a poll, a reload after a write here) asks GitHub as it is now.
  const load = useCallback(
    async (state: PrStateFilter, shared = false) => {
      const repo = repoNameOf(repoPath);
      const setLoading = state === "open" ? setLoadingOpen : setLoadingClosed;
      uiLog("pr", "Fetching PR list", { repo, state });
      setLoading(true);
      setListError(null);
      const began = tracker.current.loadBegins();
      try {
        const answer = await (takeEarlyPrs(repoPath, state) ?? listPrsWithCi(repoPath, state, shared ? { shareFresh: true } : {}));
        noteReadSuccess(`list_prs_with_ci ${repoPath}`);
        if (!live.current) return;
        const list = Array.isArray(answer?.prs) ? answer.prs : [];
        const summaries = Array.isArray(answer?.ciSummaries) ? answer.ciSummaries : [];
        uiLog("pr", "PR list received", { repo, state, prCount: list.length, ciCount: summaries.length });
        setList(foldStateAnswer(prsRef.current, state, list, (l, s) => tracker.current.merge(l, s, began)));
        setListCi((old) => {
          const next = new Map(old);
          for (const s of summaries) if (s && typeof s.branch === "string") next.set(s.branch, s.state);
          storeCi(repoPath, next);
          return next;
        });
        loaded.current.add(state);
      } catch (error) {
        if (!live.current) return;
        setListError(errorMessage(error));
        noteReadFailure(`list_prs_with_ci ${repoPath}`, "Failed to load pull requests", error, repoPath);
      } finally {
        if (live.current) setLoading(false);
      }
    },
    [repoPath, setList],
  );

  useEffect(() => {
    void (async () => {
      await load("open");
      if (live.current && !loaded.current.has("closed")) await load("closed");
    })();
  }, [load]);

  useRefreshSubscription(repoPath, ["prs"], () => {
    const states = loaded.current.size > 0 ? [...loaded.current] : (["open"] as PrStateFilter[]);
    for (const s of states) void load(s, true);
  });

  const ciByBranch = useMemo(() => mergedCi(ciSummaryByBranch, listCi), [ciSummaryByBranch, listCi]);
  const anyPending = useMemo(() => [...ciByBranch.values()].some((s) => s === "pending"), [ciByBranch]);
  const wasPending = useRef(false);
  useEffect(() => {
    if (anyPending) {
      wasPending.current = true;
      const timer = setInterval(() => void load("open"), PENDING_POLL_MS);
      return () => clearInterval(timer);
    }
    if (wasPending.current) {
      wasPending.current = false;
      void load("open");
    }
  }, [anyPending, load]);

  useEffect(() => {
    storeSubview(repoPath, view, view === "detail" ? (selected?.number ?? null) : null);
  }, [repoPath, view, selected]);

  useEffect(() => {
    readRemotes(repoPath).then(
      (remotes) => live.current && setCandidates(baseCandidates(Array.isArray(remotes) ? remotes : [])),
      (error) => {
        if (live.current) setCandidates([]);
        reportError("Failed to load base branches", error);
      },
    );
  }, [repoPath]);

  // Navigation from elsewhere: each (number, navigation) pair once; a failure leaves the view.
  const navigated = useRef(new Set<string>());
  useEffect(() => {
    if (typeof initialPrNumber !== "number") return;
    const key = `${initialPrNumber}:${navKey}`;
    if (navigated.current.has(key)) return;
    navigated.current.add(key);
    readPr(repoPath, initialPrNumber).then(
      (pr) => {
        if (!live.current || !pr) return;
        setSelected(pr);
        setView("detail");
      },
      () => {},
    );
  }, [initialPrNumber, navKey, repoPath]);

  const createdFor = useRef<number | null>(null);
  useEffect(() => {
    if (!initialCreate || createdFor.current === navKey) return;
    createdFor.current = navKey;
    setView("create");
    onCreateConsumed?.();
  }, [initialCreate, navKey, onCreateConsumed]);

  const firstReset = useRef(resetKey);
  useEffect(() => {
    if (firstReset.current === resetKey) return;
    firstReset.current = resetKey;
    setView("list");
    setSelected(null);
  }, [resetKey]);

  const chooseState = (state: PrStateFilter) => {
    setStateFilter(state);
    if (state === "closed" && !loaded.current.has("closed")) void load("closed");
  };

  const onCreated = (pr: PullRequestRow) => {
    addPr(pr);
    tracker.current.track(String(pr.number));
    setList([pr, ...prsRef.current.filter((p) => p.number !== pr.number)]);
    setStateFilter("open");
    setView("list");
    setTimeout(() => {
      if (live.current) void load("open");
    }, RELOAD_AFTER_WRITE_MS);
    void announceRefresh(repoPath, "mutation", ["github"]);
  };

  const onPrUpdated = (pr?: PullRequestRow) => {
    if (!pr) return;
    setSelected(pr);
    setList(prsRef.current.map((p) => (p.number === pr.number ? pr : p)));
    if (pr.state === "CLOSED" || pr.state === "MERGED") removePr(pr.headRefName);
    else updatePr(pr);
    setTimeout(() => {
      if (!live.current) return;
      void load("open").then(() => {
        const fresh = prsRef.current.find((p) => p.number === pr.number);
        if (fresh && live.current) setSelected((current) => (current?.number === pr.number ? fresh : current));
      });
    }, RELOAD_AFTER_WRITE_MS);
  };

  if (view === "detail" && selected) {
    return (
      <ErrorBoundary label="PR Detail">
        <PrDetail
          pr={selected}
          repoPath={repoPath}
          onBack={() => {
            setView("list");
            setSelected(null);
          }}
          onPrUpdated={onPrUpdated}
        />
      </ErrorBoundary>
    );
  }

  if (view === "create") {
    const existingPr = prs.find((p) => p.state === "OPEN" && branch !== null && p.headRefName === branch) ?? null;
    return (
      <ErrorBoundary label="PR Create">
        <PrCreatePane
          repoPath={repoPath}
          status={status}
          patchStatus={patchStatus}
          defaultBranch={defaultBranch}
          protectedBranches={protectedBranches}
          candidates={candidates}
          existingPr={existingPr}
          archived={archived}
          onBack={() => setView("list")}
          onCreated={onCreated}
        />
      </ErrorBoundary>
    );
  }

  return (
    <ErrorBoundary label="PR List">
      <PrListPane
        prs={prs}
        ciByBranch={ciByBranch}
        loadingOpen={loadingOpen}
        loadingClosed={loadingClosed}
        error={listError}
        currentBranch={branch}
        archived={archived}
        stateFilter={stateFilter}
        onStateFilter={chooseState}
        onSelect={(pr) => {
          setSelected(pr);
          setView("detail");
        }}
        onNew={() => setView("create")}
        onRetry={() => void load(stateFilter)}
      />
    </ErrorBoundary>
  );
}

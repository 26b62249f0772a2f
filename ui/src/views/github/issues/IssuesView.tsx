// The GitHub area's issues tab: the list (kept by the area's data), one issue's detail and the
// new-issue form. The filters live here so a visit to a detail comes back to the same list.

import { lazy, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { readIssue } from "@/data/issues";
import type { GithubIssue } from "@/lib/types";
import { useRepoTab } from "@/state/repoTab";
import { useGithubData } from "../data/context";
import { IssueListPane, type ListState } from "./IssueListPane";
import { readSubview, storeSubview, type IssueSubview } from "./issueRules";

// The detail and the form bring the Markdown renderer and editor; the list draws without them.
const IssueDetailPane = lazy(() => import("./IssueDetailPane").then((m) => ({ default: m.IssueDetailPane })));
const IssueCreatePane = lazy(() => import("./IssueCreatePane").then((m) => ({ default: m.IssueCreatePane })));

const loading = <div className="flex h-full items-center justify-center text-[12px] text-muted-foreground">Loading...</div>;

export interface IssuesViewProps {
  /** An issue to open at once (from a link or another view). */
  initialIssueNumber: number | null;
  /** Changes whenever the host asks to apply `initialIssueNumber` again. */
  navKey: number;
  /** Changes when the tab is chosen again while shown: back to the list. */
  resetKey: number;
}

export function IssuesView(props: IssuesViewProps) {
  const { repoPath } = useRepoTab();
  if (!repoPath) return <div className="p-4 text-[12px] text-muted-foreground">Open a repository to get started.</div>;
  return <IssuesViewFor key={repoPath} repoPath={repoPath} {...props} />;
}

// The list answer that follows a write may still be GitHub's older view of the issue.
const RELOAD_AFTER_WRITE_MS = 3_000;

const START_LIST: ListState = { state: "open", label: null, author: null, type: null, search: "", sort: "newest" };

function IssuesViewFor({ repoPath, initialIssueNumber, navKey, resetKey }: IssuesViewProps & { repoPath: string }) {
  const data = useGithubData();
  // Where the last visit left off (unless a navigation names an issue), drawn at once when the
  // area's list holds the issue.
  const [start] = useState(() => {
    const stored = initialIssueNumber === null ? readSubview(repoPath) : null;
    const number = stored?.view === "detail" ? (stored.issueNumber ?? null) : null;
    const cached = number === null ? null : (data.issues.find((i) => i.number === number) ?? null);
    return { number: cached ? null : number, cached };
  });
  const [view, setView] = useState<IssueSubview>(start.cached ? "detail" : "list");
  const [selected, setSelected] = useState<GithubIssue | null>(start.cached);
  const [list, setList] = useState<ListState>(START_LIST);
  const live = useRef(true);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => {
    live.current = true;
    const pending = timers.current;
    return () => {
      live.current = false;
      pending.forEach(clearTimeout);
    };
  }, []);

  useEffect(() => {
    if (start.number === null) return;
    readIssue(repoPath, start.number).then(
      (issue) => {
        if (!live.current || !issue) return;
        setSelected(issue);
        setView((v) => (v === "list" ? "detail" : v));
      },
      () => {},
    );
  }, [repoPath, start]);

  useEffect(() => {
    storeSubview(repoPath, view, view === "detail" ? selected : null);
  }, [repoPath, view, selected]);

  const seenReset = useRef(resetKey);
  useEffect(() => {
    if (seenReset.current === resetKey) return;
    seenReset.current = resetKey;
    setView("list");
    setSelected(null);
  }, [resetKey]);

  // Each (number, navigation) pair once, so the same issue can be opened again.
  const navigated = useRef(new Set<string>());
  useEffect(() => {
    if (initialIssueNumber === null) return;
    const key = `${initialIssueNumber}:${navKey}`;
    if (navigated.current.has(key)) return;
    navigated.current.add(key);
    readIssue(repoPath, initialIssueNumber).then(
      (issue) => {
        if (!live.current || !issue) return;
        setSelected(issue);
        setView("detail");
      },
      () => {},
    );
  }, [initialIssueNumber, navKey, repoPath]);

  // A fresher record of the selected issue from the area's list replaces it.
  const [seenIssues, setSeenIssues] = useState(data.issues);
  if (seenIssues !== data.issues) {
    setSeenIssues(data.issues);
    const fresh = selected ? data.issues.find((i) => i.number === selected.number) : undefined;
    if (fresh && fresh !== selected) setSelected(fresh);
  }

  const { upsertIssue, invalidateIssues } = data;
  const reloadLater = useCallback(() => {
    timers.current.push(
      setTimeout(() => {
        if (live.current) invalidateIssues();
      }, RELOAD_AFTER_WRITE_MS),
    );
  }, [invalidateIssues]);

  const onIssueChanged = useCallback(
    (issue?: GithubIssue | null) => {
      if (issue) {
        setSelected(issue);
        upsertIssue(issue);
      }
      reloadLater();
    },
    [upsertIssue, reloadLater],
  );

  const onCreated = useCallback(
    (issue: GithubIssue) => {
      upsertIssue(issue);
      setView("list");
      setSelected(null);
      reloadLater();
    },
    [upsertIssue, reloadLater],
  );

  if (view === "detail" && selected) {
    return (
      <ErrorBoundary label="IssueDetailPane">
        <Suspense fallback={loading}>
          <IssueDetailPane
          key={selected.number}
          repoPath={repoPath}
          issue={selected}
          onBack={() => {
            setView("list");
            setSelected(null);
          }}
          onIssueChanged={onIssueChanged}
          />
        </Suspense>
      </ErrorBoundary>
    );
  }

  if (view === "create") {
    return (
      <ErrorBoundary label="IssueCreatePane">
        <Suspense fallback={loading}>
          <IssueCreatePane repoPath={repoPath} onBack={() => setView("list")} onCreated={onCreated} />
        </Suspense>
      </ErrorBoundary>
    );
  }

  return (
    <IssueListPane
      repoPath={repoPath}
      list={list}
      onList={setList}
      onSelect={(issue) => {
        setSelected(issue);
        setView("detail");
      }}
      onNew={() => setView("create")}
    />
  );
}

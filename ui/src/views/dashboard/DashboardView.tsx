import { BarChart3, Check, ChevronDown, LayoutDashboard, Maximize2, Minimize2, MoreHorizontal, RefreshCw, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/components/ui/tooltip";
import { openInFinder, openInTerminal } from "@/data/branches";
import { deleteDirectory, readCiState, readCommitStats, readRepoSummary } from "@/data/dashboard";
import { NO_COMMITS_YET } from "@/lib/headLabel";
import { reportError } from "@/lib/errors";
import { shortcutHint } from "@/lib/shortcuts";
import type { CiState, CommitStats, RepoSummary } from "@/lib/types";
import { cn } from "@/lib/utils";
import { isDashboard, tabLabel, type RecentRepos, type Tab } from "@/state/tabs";
import { notify } from "@/views/branches/sync";
import { ChartDetail, InsightCharts } from "./Charts";
import {
  ciMark,
  ciTargets,
  figures,
  filterAndSortRepos,
  CHART_DETAILS,
  hasStats,
  knownRepos,
  lastPathComponent,
  needsAttention,
  openedAgo,
  RANGES,
  repoFilterLabel,
  statsRepos,
  statusParts,
  type ChartId,
  type RepoSort,
} from "./rules";

const SUMMARY_INTERVAL_MS = 30_000;
const SUMMARY_SPACING_MS = 80;
const CI_INTERVAL_MS = 60_000;

interface Props {
  tabs: readonly Tab[];
  workspaceName: string | null;
  recent: RecentRepos;
  onActivate: (id: string) => void;
  /** Opens the repository in a tab, or switches to its tab. */
  onOpen: (path: string) => void;
  /** Drops the path from the recent list. */
  onForget: (path: string) => void;
  /** Closes the path's tab, when one is open. */
  onClosePath: (path: string) => void;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * One repository at a time, spaced out, so a window with many tabs never floods the core;
 * each answer shows as it arrives and the pass's answers replace the set at its end.
 */
function useRepoSummaries(paths: readonly string[]) {
  const [summaries, setSummaries] = useState<ReadonlyMap<string, RepoSummary>>(new Map());
  const [loading, setLoading] = useState(false);
  const key = paths.join("\n");
  // Switched off when the open set changes or the view goes: a pass from before stops at its next step.
  const live = useRef({ on: true });
  const pass = useRef(0);

  const refresh = useCallback(async () => {
    const token = live.current;
    const id = ++pass.current;
    const list = key ? key.split("\n") : [];
    const answers = new Map<string, RepoSummary>();
    const current = () => token.on;
    setLoading(true);
    for (let i = 0; i < list.length; i++) {
      if (i > 0) await sleep(SUMMARY_SPACING_MS);
      if (!current()) return;
      try {
        const s = await readRepoSummary(list[i]);
        answers.set(list[i], s);
        if (current()) setSummaries((prev) => new Map(prev).set(list[i], s));
      } catch {
        // A failed summary leaves the card loading until a later pass answers.
      }
    }
    if (!current()) return;
    setSummaries(answers);
    if (id === pass.current) setLoading(false);
  }, [key]);

  useEffect(() => {
    const token = { on: true };
    live.current = token;
    const first = setTimeout(() => void refresh(), 0);
    const timer = setInterval(() => void refresh(), SUMMARY_INTERVAL_MS);
    return () => {
      token.on = false;
      clearTimeout(first);
      clearInterval(timer);
    };
  }, [refresh]);

  return { summaries, loading, refresh };
}

/** CI of each repository's current branch, asked all at once; a failed answer keeps the old state. */
function useCiStates(summaries: ReadonlyMap<string, RepoSummary>) {
  const [states, setStates] = useState<ReadonlyMap<string, CiState>>(new Map());
  // Keyed on repository and branch, so the summary answers arriving one by one do not re-ask GitHub.
  const targetsKey = ciTargets(summaries)
    .map((t) => `${t.repoPath}\t${t.branch}`)
    .join("\n");

  useEffect(() => {
    if (!targetsKey) return;
    let alive = true;
    const targets = targetsKey.split("\n").map((line) => {
      const [repoPath, branch] = line.split("\t");
      return { repoPath, branch };
    });
    const ask = () => {
      for (const t of targets) {
        readCiState(t.repoPath, t.branch)
          .then((rows) => {
            if (alive && rows.length > 0) setStates((prev) => new Map(prev).set(t.repoPath, rows[0].state));
          })
          .catch(() => {});
      }
    };
    ask();
    const timer = setInterval(ask, CI_INTERVAL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [targetsKey]);

  return states;
}

export function DashboardView({ tabs, workspaceName, recent, onActivate, onOpen, onForget, onClosePath }: Props) {
  const repoTabs = useMemo(() => tabs.filter((t) => !isDashboard(t)), [tabs]);
  const paths = useMemo(() => repoTabs.map((t) => t.repoPath), [repoTabs]);
  const [view, setView] = useState<"overview" | "repositories">("overview");
  const { summaries, loading, refresh } = useRepoSummaries(paths);
  const ci = useCiStates(summaries);
  const [expanded, setExpanded] = useState(false);

  return (
    <TooltipProvider delayDuration={300}>
      <div className="flex h-full min-h-0 flex-col">
        <header className="flex items-center gap-2 border-b border-border px-4 py-2">
          <LayoutDashboard className="size-4 text-muted-foreground" />
          <h1 className="text-sm font-semibold">Dashboard</h1>
          {workspaceName && (
            <span className="rounded-full bg-accent px-2 py-0.5 text-[11px] text-accent-foreground">{workspaceName}</span>
          )}
          <div className="ml-4 flex gap-1" role="tablist">
            {(["overview", "repositories"] as const).map((v) => (
              <button
                key={v}
                type="button"
                role="tab"
                aria-selected={view === v}
                onClick={() => setView(v)}
                className={cn(
                  "rounded-md px-2.5 py-1 text-xs",
                  view === v ? "bg-accent font-medium text-foreground" : "text-muted-foreground hover:text-foreground",
                )}
              >
                {v === "overview" ? "Overview" : "Repositories"}
              </button>
            ))}
          </div>
          {view === "overview" && (
            <Button variant="ghost" size="sm" className="ml-auto" onClick={() => void refresh()} disabled={loading}>
              {loading ? <Spinner className="size-3.5" /> : <RefreshCw className="size-3.5" />}
              Refresh
            </Button>
          )}
        </header>

        {view === "overview" ? (
          <div className="flex min-h-0 flex-1">
            {!expanded && (
              <div className="min-w-0 flex-1 overflow-y-auto p-4">
                {repoTabs.length === 0 ? (
                  <p className="text-sm text-muted-foreground">
                    No repos open. Press {shortcutHint("⌘T")} or {shortcutHint("⌘O")} to open one.
                  </p>
                ) : (
                  <div className="grid grid-cols-1 gap-3 2xl:grid-cols-2">
                    {repoTabs.map((tab) => (
                      <RepoCard
                        key={tab.id}
                        tab={tab}
                        summary={summaries.get(tab.repoPath)}
                        ci={ci.get(tab.repoPath)}
                        onActivate={() => onActivate(tab.id)}
                      />
                    ))}
                  </div>
                )}
              </div>
            )}
            <InsightsPanel
              repoPaths={paths}
              expanded={expanded}
              onToggleExpanded={() => setExpanded((e) => !e)}
            />
          </div>
        ) : (
          <RepositoryList
            paths={paths}
            recent={recent}
            summaries={summaries}
            onOpen={onOpen}
            onForget={onForget}
            onClosePath={onClosePath}
          />
        )}
      </div>
    </TooltipProvider>
  );
}

function RepoCard({
  tab,
  summary,
  ci,
  onActivate,
}: {
  tab: Tab;
  summary: RepoSummary | undefined;
  ci: CiState | undefined;
  onActivate: () => void;
}) {
  const mark = ciMark(ci);
  return (
    <button
      type="button"
      onClick={onActivate}
      aria-label={tabLabel(tab)}
      className={cn(
        "flex min-w-0 flex-col gap-1 rounded-lg border p-3 text-left hover:bg-accent/50",
        summary && needsAttention(summary) ? "border-amber-500/40 bg-amber-500/5" : "border-border bg-card",
      )}
    >
      <div className="flex items-center gap-2">
        <span className="truncate text-sm font-medium">{tab.customLabel || lastPathComponent(tab.repoPath)}</span>
        {summary?.inProgressOp && (
          <span className="text-[10px] font-semibold text-red-500 uppercase">{summary.inProgressOp}</span>
        )}
      </div>
      <div className="truncate font-mono text-xs">
        {!summary ? (
          <span className="text-muted-foreground">Loading...</span>
        ) : summary.detachedAt !== null ? (
          <span className="text-amber-500">HEAD ({summary.detachedAt})</span>
        ) : summary.unborn ? (
          <>
            {summary.branch} <span className="text-muted-foreground">— {NO_COMMITS_YET}</span>
          </>
        ) : (
          summary.branch
        )}
      </div>
      {summary && (
        <div className="flex items-center gap-2 text-[11px]">
          <span className={cn("size-1.5 rounded-full", summary.isClean ? "bg-green-500" : "bg-amber-500")} />
          {statusParts(summary).map((p) => (
            <span key={p.text} className={p.tone === "green" ? "text-green-500" : "text-amber-500"}>
              {p.text}
            </span>
          ))}
          {mark && (
            <Tooltip>
              <TooltipTrigger asChild>
                <span className="ml-auto" aria-label={`CI: ${ci}`}>
                  {mark === "success" && <Check className="size-3.5 text-green-500" />}
                  {mark === "failure" && <X className="size-3.5 text-red-500" />}
                  {mark === "pending" && <span className="block size-2 animate-pulse rounded-full bg-amber-500" />}
                </span>
              </TooltipTrigger>
              <TooltipContent>CI: {ci}</TooltipContent>
            </Tooltip>
          )}
        </div>
      )}
      {summary?.lastCommit && (
        <div className="min-w-0 text-[11px] text-muted-foreground">
          <div className="truncate text-foreground/80">{summary.lastCommit.message}</div>
          <div className="truncate">{[summary.lastCommit.author, summary.lastCommit.relativeTime].join(" · ")}</div>
        </div>
      )}
      <div className="truncate font-mono text-[10px] text-muted-foreground">{tab.repoPath}</div>
    </button>
  );
}

/**
 * Statistics load apart from the cards, so a slow history walk never holds the overview back;
 * an answer to an older request is dropped so a quick filter change cannot be overwritten.
 */
function InsightsPanel({
  repoPaths,
  expanded,
  onToggleExpanded,
}: {
  repoPaths: readonly string[];
  expanded: boolean;
  onToggleExpanded: () => void;
}) {
  const [stats, setStats] = useState<CommitStats | null>(null);
  // The figures come first, without the changed lines; the charts wait for the whole answer
  // (or its failure), so they are drawn once.
  const [chartStats, setChartStats] = useState<CommitStats | null>(null);
  const [answered, setAnswered] = useState<string | null>(null);
  const [days, setDays] = useState(90);
  const [author, setAuthor] = useState("");
  const [selected, setSelected] = useState<string[]>([]);
  const [authors, setAuthors] = useState<string[]>([]);

  const repos = useMemo(() => statsRepos(repoPaths, selected), [repoPaths, selected]);
  const reposKey = repos.join("\n");

  const requestKey = `${reposKey}\u0000${days}\u0000${author}`;
  const loading = reposKey !== "" && answered !== requestKey;

  useEffect(() => {
    if (!reposKey) return;
    let current = true;
    let whole = false;
    const paths = reposKey.split("\n");
    const show = (s: CommitStats) => {
      setStats(s);
      if (!author) setAuthors(s.byAuthor.map((a) => a.author));
    };
    // The figures first: on a long history the changed lines take several times as long as
    // everything else, and only one chart needs them.
    const figuresFirst = readCommitStats(paths, days, author || null, false).then((s) => {
      if (current && !whole) {
        show(s);
        setAnswered(requestKey);
      }
      return s;
    });
    figuresFirst.catch(() => {});
    readCommitStats(paths, days, author || null)
      .then((s) => {
        if (!current) return;
        whole = true;
        show(s);
        setChartStats(s);
      })
      .catch(() =>
        figuresFirst.then(
          (s) => current && setChartStats(s),
          () => {},
        ),
      )
      .finally(() => {
        if (current) setAnswered(requestKey);
      });
    return () => {
      current = false;
    };
  }, [reposKey, days, author, requestKey]);

  const [openChart, setOpenChart] = useState<ChartId | null>(null);
  const filterProps: FilterProps = { repoPaths, author, setAuthor, authors, selected, setSelected, days, setDays };
  const shown = hasStats(stats) ? figures(stats) : [];

  return (
    <aside
      aria-label="Insights"
      className={cn(
        "flex min-h-0 flex-col overflow-y-auto border-l border-border p-4",
        expanded ? "flex-1" : "w-[640px] shrink-0",
      )}
    >
      <div className="mb-3 flex flex-wrap items-center gap-2">
        <BarChart3 className="size-4 text-muted-foreground" />
        <h2 className="text-sm font-semibold">Insights</h2>
        <div className="ml-auto flex items-center gap-1">
          <InsightFilters {...filterProps} />
          <Button
            variant="ghost"
            size="icon-sm"
            onClick={onToggleExpanded}
            aria-label={expanded ? "Collapse insights" : "Expand insights"}
          >
            {expanded ? <Minimize2 className="size-3.5" /> : <Maximize2 className="size-3.5" />}
          </Button>
        </div>
      </div>

      {stats === null && loading ? (
        <div className="flex justify-center py-10">
          <Spinner className="size-5" label="Loading insights" />
        </div>
      ) : !hasStats(stats) ? (
        <p className="py-10 text-center text-sm text-muted-foreground">No commit data available.</p>
      ) : (
        <>
          <Figures items={expanded ? shown : shown.slice(0, 3)} />
          <div className="mt-3">
            {chartStats && hasStats(chartStats) ? (
              <InsightCharts stats={chartStats} expanded={expanded} onOpen={setOpenChart} />
            ) : (
              <div className="flex justify-center py-10">
                <Spinner className="size-5" label="Loading charts" />
              </div>
            )}
          </div>
          {!expanded && (
            <div className="mt-3">
              <Figures items={shown.slice(3)} />
            </div>
          )}
        </>
      )}
      <Dialog open={openChart !== null} onOpenChange={(o) => !o && setOpenChart(null)}>
        {openChart !== null && (
          <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-4xl">
            <DialogHeader>
              <DialogTitle>{CHART_DETAILS[openChart].title}</DialogTitle>
              <DialogDescription>{CHART_DETAILS[openChart].description}</DialogDescription>
            </DialogHeader>
            <div className="flex flex-wrap items-center gap-1">
              {author && <span className="mr-auto text-xs text-muted-foreground">Filtered: {author}</span>}
              <div className="ml-auto flex items-center gap-1">
                <InsightFilters {...filterProps} />
              </div>
            </div>
            {hasStats(chartStats) ? (
              <ChartDetail id={openChart} stats={chartStats} />
            ) : (
              <p className="py-10 text-center text-sm text-muted-foreground">No commit data available.</p>
            )}
          </DialogContent>
        )}
      </Dialog>
    </aside>
  );
}

interface FilterProps {
  repoPaths: readonly string[];
  author: string;
  setAuthor: (a: string) => void;
  authors: readonly string[];
  selected: readonly string[];
  setSelected: Dispatch<SetStateAction<string[]>>;
  days: number;
  setDays: (d: number) => void;
}

/** The author, repository and range filters: in the panel's header and again in a chart's detail dialog. */
// The pickers open non-modal menus: a modal one locks the page's scroll by adding a style sheet
// and blocking pointer events on the body, and restyling the whole page for that took 30-40 ms
// of each opening and choice here.
function InsightFilters({ repoPaths, author, setAuthor, authors, selected, setSelected, days, setDays }: FilterProps) {
  const rangeLabel = RANGES.find((r) => r.days === days)?.label ?? `${days} days`;
  return (
    <>
      <DropdownMenu modal={false}>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm">
            {author || "All authors"}
            <ChevronDown className="size-3" />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="max-h-72 overflow-y-auto">
          <DropdownMenuItem onSelect={() => setAuthor("")}>All authors</DropdownMenuItem>
          {authors.map((a) => (
            <DropdownMenuItem key={a} onSelect={() => setAuthor(a)}>
              {a}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      {repoPaths.length > 1 && (
        <Popover>
          <PopoverTrigger asChild>
            <Button variant="outline" size="sm" className={cn(selected.length > 0 && "text-green-500")}>
              {repoFilterLabel(selected.length)}
            </Button>
          </PopoverTrigger>
          <PopoverContent align="end" className="w-60">
            <div className="mb-2 flex items-center justify-between text-xs font-medium">
              Filter by repo
              {selected.length > 0 && (
                <button type="button" className="text-muted-foreground hover:text-foreground" onClick={() => setSelected([])}>
                  Clear
                </button>
              )}
            </div>
            {repoPaths.map((p) => (
              <label key={p} className="flex items-center gap-2 py-1 text-xs">
                <Checkbox
                  checked={selected.includes(p)}
                  onCheckedChange={(on) =>
                    setSelected((prev) => (on === true ? [...prev, p] : prev.filter((x) => x !== p)))
                  }
                />
                {lastPathComponent(p)}
              </label>
            ))}
          </PopoverContent>
        </Popover>
      )}
      <DropdownMenu modal={false}>
        <DropdownMenuTrigger asChild>
          <Button variant="outline" size="sm">
            {rangeLabel}
            <ChevronDown className="size-3" />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {RANGES.map((r) => (
            <DropdownMenuItem key={r.days} onSelect={() => setDays(r.days)}>
              {r.label}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    </>
  );
}

function Figures({ items }: { items: { value: string; label: string }[] }) {
  return (
    <div className={cn("grid gap-2", items.length > 3 ? "grid-cols-6" : "grid-cols-3")}>
      {items.map((f) => (
        <div key={f.label} className="rounded-lg border border-border bg-card px-3 py-2">
          <div className="text-lg font-semibold tabular-nums">{f.value}</div>
          <div className="text-[11px] text-muted-foreground">{f.label}</div>
        </div>
      ))}
    </div>
  );
}

const SORTS: readonly { id: RepoSort; label: string }[] = [
  { id: "recent", label: "Recent" },
  { id: "name", label: "Name" },
  { id: "status", label: "Status" },
];

function RepositoryList({
  paths,
  recent,
  summaries,
  onOpen,
  onForget,
  onClosePath,
}: {
  paths: readonly string[];
  recent: RecentRepos;
  summaries: ReadonlyMap<string, RepoSummary>;
  onOpen: (path: string) => void;
  onForget: (path: string) => void;
  onClosePath: (path: string) => void;
}) {
  const [deleting, setDeleting] = useState<string | null>(null);
  const [deleteRunning, setDeleteRunning] = useState(false);
  const remove = (path: string) => {
    onForget(path);
    onClosePath(path);
    notify("Removed from Korvane");
  };
  // The entry and its tab go first, so nothing keeps reading a folder that is being deleted;
  // they stay gone if the deletion fails.
  const deleteFromDisk = async () => {
    if (deleting === null || deleteRunning) return;
    const path = deleting;
    onForget(path);
    onClosePath(path);
    setDeleteRunning(true);
    try {
      await deleteDirectory(path);
      setDeleting(null);
      notify("Repository deleted", path);
    } catch (e) {
      reportError("Failed to delete", e);
    } finally {
      setDeleteRunning(false);
    }
  };
  const [filter, setFilter] = useState("");
  const [sort, setSort] = useState<RepoSort>("recent");
  const rows = useMemo(
    () => filterAndSortRepos(knownRepos(paths, recent, summaries), filter, sort),
    [paths, recent, summaries, filter, sort],
  );
  // Ages are read when the list is shown; the list is remounted each time its tab is chosen.
  const [now] = useState(Date.now);
  return (
    <div className="flex min-h-0 flex-1 flex-col p-4">
      <div className="mb-3 flex items-center gap-2">
        <input
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
          placeholder="Filter repositories..."
          aria-label="Filter repositories"
          className="h-8 w-72 rounded-md border border-input bg-background px-2 text-sm outline-none focus-visible:ring-1 focus-visible:ring-ring"
        />
        <DropdownMenu modal={false}>
          <DropdownMenuTrigger asChild>
            <Button variant="outline" size="sm">
              {SORTS.find((x) => x.id === sort)?.label}
              <ChevronDown className="size-3" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="start">
            {SORTS.map((x) => (
              <DropdownMenuItem key={x.id} onSelect={() => setSort(x.id)}>
                {x.label}
              </DropdownMenuItem>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
        <span className="ml-auto text-xs text-muted-foreground">{rows.length} repos</span>
      </div>
      {rows.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          {filter.trim() ? "No repositories match your filter." : "No repositories found."}
        </p>
      ) : (
        <ul aria-label="Repositories" className="min-h-0 overflow-y-auto rounded-md border border-border">
          {rows.map((r) => (
            <li key={r.path} className="group relative flex items-center border-b border-border last:border-b-0">
              <button
                type="button"
                onClick={() => onOpen(r.path)}
                className="flex min-w-0 flex-1 items-center gap-3 py-2 pl-3 pr-10 text-left hover:bg-accent/50"
              >
                <Tooltip>
                  <TooltipTrigger asChild>
                    <span
                      aria-label={r.open ? "Open in tab" : "Not open"}
                      className={cn("size-2 shrink-0 rounded-full", r.open ? "bg-green-500" : "bg-muted-foreground/40")}
                    />
                  </TooltipTrigger>
                  <TooltipContent>{r.open ? "Open in tab" : "Not open"}</TooltipContent>
                </Tooltip>
                <span className="min-w-0 flex-1">
                  <span className="flex items-center gap-2 text-sm font-medium">
                    <span className="truncate">{r.name}</span>
                    {r.open && r.summary && (
                      <span className="flex items-center gap-1 font-mono text-[11px] font-normal text-muted-foreground">
                        {r.summary.branch}
                        <span
                          className={cn("size-1.5 rounded-full", r.summary.isClean ? "bg-green-500" : "bg-amber-500")}
                        />
                      </span>
                    )}
                  </span>
                  <span className="block truncate font-mono text-[11px] text-muted-foreground">{r.path}</span>
                </span>
                <span className="shrink-0 text-[11px] text-muted-foreground">{openedAgo(r.lastOpened, now)}</span>
              </button>
              <RepoRowMenu
                name={r.name}
                onOpen={() => onOpen(r.path)}
                onFinder={() => void openInFinder(r.path).catch(() => {})}
                onTerminal={() => void openInTerminal(r.path).catch(() => {})}
                onRemove={() => remove(r.path)}
                onDelete={() => setDeleting(r.path)}
              />
            </li>
          ))}
        </ul>
      )}
      <Dialog open={deleting !== null} onOpenChange={(o) => !o && !deleteRunning && setDeleting(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Delete repository from disk?</DialogTitle>
            <DialogDescription>
              This will permanently delete the repository and all its contents. This cannot be undone.
            </DialogDescription>
          </DialogHeader>
          <div className="break-all rounded-md border border-red-500/40 bg-red-500/10 p-2 font-mono text-xs text-red-600 dark:text-red-400">
            {deleting}
          </div>
          <DialogFooter>
            <Button variant="outline" size="sm" disabled={deleteRunning} onClick={() => setDeleting(null)}>
              Cancel
            </Button>
            <Button variant="destructive" size="sm" disabled={deleteRunning} onClick={() => void deleteFromDisk()}>
              {deleteRunning ? "Deleting..." : "Delete permanently"}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}

function RepoRowMenu({
  name,
  onOpen,
  onFinder,
  onTerminal,
  onRemove,
  onDelete,
}: {
  name: string;
  onOpen: () => void;
  onFinder: () => void;
  onTerminal: () => void;
  onRemove: () => void;
  onDelete: () => void;
}) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label={`Actions for ${name}`}
          className="absolute right-2 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 data-[state=open]:opacity-100"
        >
          <MoreHorizontal className="size-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem onSelect={onOpen}>Open in new tab</DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onFinder}>Open in Finder</DropdownMenuItem>
        <DropdownMenuItem onSelect={onTerminal}>Open in Terminal</DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onRemove}>Remove from Korvane</DropdownMenuItem>
        <DropdownMenuItem onSelect={onDelete} destructive>
          Delete from disk...
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

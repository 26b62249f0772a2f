import { CaseSensitive, ChevronDown, ChevronRight, FileText, Regex, RefreshCw, Search } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/components/ui/tooltip";
import { grepFiles } from "@/data/search";
import { errorMessage } from "@/lib/errors";
import { pluralNoun } from "@/lib/plural";
import { useRefreshSubscription } from "@/lib/refresh";
import type { GrepMatch, GrepResult } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import {
  countText,
  grepArgs,
  groupMatches,
  markPattern,
  markPieces,
  matchAt,
  moveSelection,
  scopeChoices,
  scopeRevision,
  WORKING_TREE,
  type SearchOptions,
} from "./model";

export interface FileSearchProps {
  /** Opens a hit as blame: the file, its 1-based line and the revision (none: the working tree). */
  onOpenBlame: (filePath: string, line: number, scope?: string) => void;
  onClose: () => void;
}

const QUERY_DELAY_MS = 300;
const FOCUS_DELAY_MS = 50;
const STALE_DELAY_MS = 300;

/** Searches file contents with git grep, in the working tree or at a revision. */
export function FileSearch({ onOpenBlame, onClose }: FileSearchProps) {
  const { repoPath, status } = useRepoTab();
  const [query, setQuery] = useState("");
  const [options, setOptions] = useState<SearchOptions>({ caseSensitive: false, regex: false, glob: "", scope: WORKING_TREE });
  const [answer, setAnswer] = useState<GrepResult | null>(null);
  const [answeredQuery, setAnsweredQuery] = useState("");
  // Why the latest search has no answer; shown where its results would be.
  const [failure, setFailure] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [stale, setStale] = useState(false);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [selected, setSelected] = useState(0);

  const inputRef = useRef<HTMLInputElement>(null);
  const timerRef = useRef<number | null>(null);
  const searchNo = useRef(0);
  const latest = useRef({ query, options, answer });
  useEffect(() => {
    latest.current = { query, options, answer };
  });

  useEffect(() => {
    const t = window.setTimeout(() => inputRef.current?.focus(), FOCUS_DELAY_MS);
    return () => window.clearTimeout(t);
  }, []);
  useEffect(
    () => () => {
      if (timerRef.current !== null) window.clearTimeout(timerRef.current);
      // Answers still on their way belong to a view that is gone.
      searchNo.current += 1;
    },
    [],
  );

  const runSearch = useCallback(
    async (text: string, opts: SearchOptions) => {
      if (!repoPath) return;
      const no = ++searchNo.current;
      setLoading(true);
      setStale(false);
      let next: GrepResult | null;
      let failed: string | null = null;
      try {
        next = await grepFiles(grepArgs(repoPath, text, opts));
      } catch (error) {
        if (no !== searchNo.current) return;
        // git grep's "nothing matched" is an empty answer, not a failure: whatever arrives
        // here went wrong (a bad revision, an invalid expression). It takes the results'
        // place, so it is never read as "no matches".
        failed = errorMessage(error);
        next = null;
      }
      if (no !== searchNo.current) return;
      setFailure(failed);
      setAnswer(next);
      setAnsweredQuery(text.trim());
      setSelected(0);
      setCollapsed(new Set());
      setLoading(false);
    },
    [repoPath],
  );

  const cancelTimer = () => {
    if (timerRef.current !== null) window.clearTimeout(timerRef.current);
    timerRef.current = null;
  };

  const onQueryChange = (text: string) => {
    setQuery(text);
    cancelTimer();
    if (text.trim() === "") {
      // Nothing in flight may fill the list again.
      searchNo.current += 1;
      setAnswer(null);
      setFailure(null);
      setLoading(false);
      setStale(false);
      return;
    }
    timerRef.current = window.setTimeout(() => {
      timerRef.current = null;
      void runSearch(text, latest.current.options);
    }, QUERY_DELAY_MS);
  };

  const changeOptions = (patch: Partial<SearchOptions>) => {
    const next = { ...options, ...patch };
    setOptions(next);
    if (query.trim() !== "") {
      cancelTimer();
      void runSearch(query, next);
    }
  };

  useRefreshSubscription(
    repoPath,
    ["status"],
    () => {
      // A revision's tree does not change with the files on disk.
      const { options: opts, answer: shown } = latest.current;
      if (opts.scope === WORKING_TREE && shown && shown.matches.length > 0) setStale(true);
    },
    STALE_DELAY_MS,
  );

  const groups = useMemo(() => groupMatches(answer?.matches ?? []), [answer]);
  const pattern = useMemo(() => markPattern(query, options), [query, options]);
  const matchCount = answer?.matches.length ?? 0;

  const open = (m: GrepMatch) => onOpenBlame(m.file, m.line, scopeRevision(options.scope));

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape") {
      e.preventDefault();
      onClose();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      if (matchCount === 0) return;
      e.preventDefault();
      setSelected((s) => moveSelection(s, e.key === "ArrowDown" ? 1 : -1, matchCount));
    } else if (e.key === "Enter") {
      const m = matchAt(groups, selected);
      if (m) {
        e.preventDefault();
        open(m);
      }
    }
  };

  // The selected row follows the keys into view.
  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    listRef.current?.querySelector('[data-selected="true"]')?.scrollIntoView({ block: "nearest" });
  }, [selected]);

  const toggleFile = (file: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (next.has(file)) next.delete(file);
      else next.add(file);
      return next;
    });

  const choices = scopeChoices(status?.branch);

  return (
    <TooltipProvider delayDuration={300}>
      <div className="flex h-full min-h-0 flex-col text-[12px]" onKeyDown={onKeyDown} role="search" aria-label="Search in Files">
        <div className="space-y-2 border-b border-border p-3">
          <div className="flex items-center gap-2 rounded-md border border-input bg-background px-2">
            <Search className="size-3.5 shrink-0 text-muted-foreground" />
            <input
              ref={inputRef}
              value={query}
              onChange={(e) => onQueryChange(e.target.value)}
              placeholder="Search in files..."
              aria-label="Search in files"
              spellCheck={false}
              className="h-8 min-w-0 flex-1 bg-transparent text-[13px] outline-none placeholder:text-muted-foreground"
            />
            {loading && <Spinner label="Searching" />}
          </div>
          <div className="flex items-center gap-1.5">
            <Toggle label="Case sensitive" on={options.caseSensitive} onChange={(caseSensitive) => changeOptions({ caseSensitive })}>
              <CaseSensitive className="size-3.5" />
            </Toggle>
            <Toggle label="Use regex" on={options.regex} onChange={(regex) => changeOptions({ regex })}>
              <Regex className="size-3.5" />
            </Toggle>
            <Tooltip>
              <TooltipTrigger asChild>
                <input
                  value={options.glob}
                  onChange={(e) => changeOptions({ glob: e.target.value })}
                  placeholder="*.ts, src/**"
                  aria-label="File glob filter"
                  spellCheck={false}
                  className="h-7 min-w-0 flex-1 rounded-sm border border-input bg-background px-2 font-mono text-[11px] outline-none placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring"
                />
              </TooltipTrigger>
              <TooltipContent>File glob filter</TooltipContent>
            </Tooltip>
            <Tooltip>
              <TooltipTrigger asChild>
                <select
                  value={options.scope}
                  onChange={(e) => changeOptions({ scope: e.target.value })}
                  aria-label="Search scope"
                  className="h-7 max-w-36 rounded-sm border border-input bg-background px-1 text-[11px] outline-none focus-visible:ring-2 focus-visible:ring-ring"
                >
                  {choices.map((c) => (
                    <option key={c.value} value={c.value}>
                      {c.label}
                    </option>
                  ))}
                </select>
              </TooltipTrigger>
              <TooltipContent>Search scope</TooltipContent>
            </Tooltip>
          </div>
        </div>

        {answer?.truncated && (
          <div className="border-b border-border bg-amber-500/10 px-3 py-1.5 text-amber-700 dark:text-amber-400">
            Showing {countText(answer.matches.length)} of {countText(answer.totalMatches)} matches — refine your search
          </div>
        )}
        {stale && (
          <div className="flex items-center justify-between border-b border-border bg-muted/50 px-3 py-1.5 text-muted-foreground">
            <span>Results may be outdated</span>
            <Button size="sm" variant="ghost" className="h-6 gap-1 px-2 text-[11px]" onClick={() => void runSearch(query, options)}>
              <RefreshCw className="size-3" />
              Re-search
            </Button>
          </div>
        )}

        <div ref={listRef} className="min-h-0 flex-1 overflow-auto">
          {loading && !answer ? (
            <div className="space-y-2 p-3" aria-label="Searching">
              {[0, 1, 2].map((i) => (
                <div key={i} className="h-10 animate-pulse rounded bg-muted" />
              ))}
            </div>
          ) : failure !== null ? (
            <div role="alert" className="p-6 text-center text-destructive">
              <div className="font-medium">Search failed</div>
              <div className="mt-1 whitespace-pre-wrap break-words font-mono text-[11px]">{failure}</div>
            </div>
          ) : !answer ? (
            query.trim() === "" && (
              <div className="flex h-full flex-col items-center justify-center gap-1 p-6 text-center text-muted-foreground">
                <Search className="mb-1 size-6 opacity-50" />
                <div className="text-[13px]">Search for text across all files</div>
                <div className="text-[11px]">Supports regex and file glob filters</div>
              </div>
            )
          ) : answer.matches.length === 0 ? (
            <div className="p-6 text-center text-muted-foreground">No matches found for “{answeredQuery}”</div>
          ) : (
            <div className="pb-2" role="listbox" aria-label="Matches">
              <div className="px-3 py-1.5 text-[11px] text-muted-foreground">
                {countText(answer.totalMatches)} {pluralNoun(answer.totalMatches, "match", "matches")} in {countText(groups.length)}{" "}
                {pluralNoun(groups.length, "file")}
              </div>
              {groups.map((g) => {
                const isCollapsed = collapsed.has(g.file);
                return (
                  <div key={g.file}>
                    <button
                      type="button"
                      onClick={() => toggleFile(g.file)}
                      aria-expanded={!isCollapsed}
                      className="flex w-full items-center gap-1.5 px-2 py-1 text-left hover:bg-accent"
                    >
                      {isCollapsed ? <ChevronRight className="size-3.5 shrink-0" /> : <ChevronDown className="size-3.5 shrink-0" />}
                      <FileText className="size-3.5 shrink-0 text-muted-foreground" />
                      <span className="min-w-0 flex-1 truncate font-medium" title={g.file}>
                        {g.file}
                      </span>
                      <span className="rounded-full bg-muted px-1.5 text-[10px] tabular-nums text-muted-foreground">{g.matches.length}</span>
                    </button>
                    {!isCollapsed &&
                      g.matches.map(({ index, match }) => (
                        <MatchRows
                          key={index}
                          match={match}
                          selected={index === selected}
                          pattern={pattern}
                          onOpen={() => {
                            setSelected(index);
                            open(match);
                          }}
                        />
                      ))}
                  </div>
                );
              })}
            </div>
          )}
        </div>
      </div>
    </TooltipProvider>
  );
}

function Toggle({ label, on, onChange, children }: { label: string; on: boolean; onChange: (on: boolean) => void; children: React.ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          aria-label={label}
          aria-pressed={on}
          onClick={() => onChange(!on)}
          className={cn(
            "inline-flex size-7 shrink-0 items-center justify-center rounded-sm border border-input text-muted-foreground hover:bg-accent",
            on && "border-primary bg-primary/10 text-foreground",
          )}
        >
          {children}
        </button>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}

function MatchRows({
  match,
  selected,
  pattern,
  onOpen,
}: {
  match: GrepMatch;
  selected: boolean;
  pattern: RegExp | null;
  onOpen: () => void;
}) {
  const before = match.contextBefore;
  return (
    <div className="cursor-pointer font-mono" onClick={onOpen}>
      {before.map((text, i) => (
        <ContextRow key={`b${i}`} line={match.line - before.length + i} text={text} />
      ))}
      <div
        data-selected={selected}
        aria-selected={selected}
        role="option"
        className={cn("flex gap-2 py-px pl-7 pr-2 text-[11.5px] hover:bg-accent", selected && "bg-primary/15")}
      >
        <span className="w-10 shrink-0 text-right tabular-nums text-muted-foreground">{match.line}</span>
        <span className="min-w-0 flex-1 whitespace-pre">
          {markPieces(match.text, pattern).map((p, i) =>
            p.marked ? (
              <mark key={i} className="rounded-sm bg-yellow-300/70 text-foreground dark:bg-yellow-500/40">
                {p.text}
              </mark>
            ) : (
              <span key={i}>{p.text}</span>
            ),
          )}
        </span>
      </div>
      {match.contextAfter.map((text, i) => (
        <ContextRow key={`a${i}`} line={match.line + 1 + i} text={text} />
      ))}
    </div>
  );
}

function ContextRow({ line, text }: { line: number; text: string }) {
  return (
    <div className="flex gap-2 pl-7 pr-2 text-[10.5px] text-muted-foreground/80">
      <span className="w-10 shrink-0 text-right tabular-nums">{line}</span>
      <span className="min-w-0 flex-1 whitespace-pre">{text}</span>
    </div>
  );
}

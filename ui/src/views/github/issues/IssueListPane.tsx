// The repository's issues: state counts, label/author/type filters, a search that narrows the
// loaded list as the user types (no request per key), a sort, and a virtualised list of rows.

import { useVirtualizer } from "@tanstack/react-virtual";
import { Check, CheckCircle2, CircleDot, Loader2, MessageSquare, Milestone, Plus, Search, X } from "lucide-react";
import { useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { readIssues } from "@/data/issues";
import { pluralNoun } from "@/lib/plural";
import { relativeTime } from "@/lib/relativeTime";
import type { GithubIssue } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useGithubData } from "../data/context";
import { MenuButton, MenuItem } from "../listMenus";
import { ReadFailure } from "../ReadFailure";
import { safeLabelColour } from "../labelColour";
import { Avatar } from "./Avatar";
import {
  chipStyle,
  countFor,
  countRequests,
  filterOptions,
  isOpen,
  shownIssues,
  SORT_LABELS,
  sortLabel,
  typeColour,
  type IssueSort,
  type IssueState,
} from "./issueRules";

export interface ListState {
  state: IssueState;
  label: string | null;
  author: string | null;
  type: string | null;
  search: string;
  sort: IssueSort;
}

export interface IssueListPaneProps {
  repoPath: string;
  list: ListState;
  onList: (change: (s: ListState) => ListState) => void;
  onSelect: (issue: GithubIssue) => void;
  onNew: () => void;
}

const ROW_HEIGHT = 56;

type MenuName = "label" | "author" | "type" | "sort";

export function IssueLabelChip({ name, color, border = "50" }: { name: string; color: string; border?: "50" | "40" }) {
  return (
    <span className="whitespace-nowrap rounded-full border px-1.5 text-[10px] leading-4" style={chipStyle(color, border)}>
      {name}
    </span>
  );
}

export const when = (iso: string | null | undefined): string => relativeTime(iso ? Date.parse(iso) : NaN);

function IssueRow({ issue, onSelect }: { issue: GithubIssue; onSelect: () => void }) {
  const open = isOpen(issue);
  const author = issue.author?.login ?? "unknown";
  const assignees = issue.assignees ?? [];
  const summary = issue.subIssuesSummary;
  return (
    <button
      type="button"
      data-testid={`issue-row-${issue.number}`}
      className={cn("flex h-full w-full items-center gap-3 border-b border-l-2 border-b-border px-3 text-left hover:bg-accent/50", open ? "border-l-green-600" : "border-l-purple-500")}
      onClick={onSelect}
    >
      {open ? <CircleDot className="size-4 shrink-0 text-green-600" aria-label="open" /> : <CheckCircle2 className="size-4 shrink-0 text-purple-500" aria-label="closed" />}
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-1.5 overflow-hidden">
          <span className={cn("truncate text-[13px] font-medium", !open && "text-muted-foreground")}>{issue.title}</span>
          {issue.labels.map((l) => (
            <IssueLabelChip key={l.name} name={l.name} color={l.color} />
          ))}
        </div>
        <div className="mt-0.5 flex items-center gap-1.5 truncate text-[11px] text-muted-foreground">
          <span>
            #{issue.number} · {!open && issue.closedAt ? `closed ${when(issue.closedAt)} by ${author}` : `opened ${when(issue.createdAt)} by ${author}`}
          </span>
          {issue.issueType && (
            <span className="flex items-center gap-1">
              · <span className="size-2 rounded-full" style={{ background: typeColour(issue.issueType.color) }} />
              {issue.issueType.name}
            </span>
          )}
          {summary && summary.total > 0 && (
            <span>
              · {summary.completed}/{summary.total} {pluralNoun(summary.total, "task")}
            </span>
          )}
        </div>
      </div>
      <div className="flex shrink-0 items-center gap-2 text-[11px] text-muted-foreground">
        {issue.milestone && (
          <span className="flex items-center gap-0.5">
            <Milestone className="size-3.5" />
            {issue.milestone.title}
          </span>
        )}
        {assignees.length > 0 && (
          <span className="flex -space-x-1">
            {assignees.slice(0, 3).map((a) => (
              <Avatar key={a.login} login={a.login} url={a.avatarUrl} />
            ))}
            {assignees.length > 3 && <span className="pl-1.5">+{assignees.length - 3}</span>}
          </span>
        )}
        {issue.comments > 0 && (
          <span className="flex items-center gap-0.5">
            <MessageSquare className="size-3.5" />
            {issue.comments}
          </span>
        )}
      </div>
    </button>
  );
}

/** "3 Open", or the bare word while the count is unknown (not yet read, or GitHub refused it). */
const countText = (count: number | null | undefined, word: string) => (typeof count === "number" ? `${count} ${word}` : word);

export function IssueListPane({ repoPath, list, onList, onSelect, onNew }: IssueListPaneProps) {
  const data = useGithubData();
  const { issues, issuesLoading, issuesError, fetchIssues, fetchRepoLabels, fetchMilestones } = data;
  const archived = data.repoSettings?.archived === true;
  const [menu, setMenu] = useState<MenuName | null>(null);
  // Per state, null while unknown: a count GitHub did not give is not a count of 0.
  const [counts, setCounts] = useState<{ of: string; open: number | null; closed: number | null } | null>(null);
  const set = (change: Partial<ListState>) => onList((s) => ({ ...s, ...change }));

  useEffect(() => {
    void fetchRepoLabels();
    void fetchMilestones();
    // Once per visit of the list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The author is filtered here, not by GitHub: only state and label go to the fetch.
  useEffect(() => {
    void fetchIssues(list.state, list.label, null, null);
  }, [list.state, list.label, fetchIssues]);

  // Both states' counts; an answer that arrives after the view asked again is dropped.
  // Counting waits for the list's own read: it would compete with it, then run again on its answer.
  useEffect(() => {
    if (issuesLoading) return;
    // A tick later: the list's read, asked in this same commit, shows as loading first.
    let current = true;
    const timer = setTimeout(() => {
      const [open, closed] = countRequests(repoPath, list.label);
      const of = JSON.stringify([repoPath, list.label, list.author]);
      void Promise.all([readIssues(open).catch(() => null), readIssues(closed).catch(() => null)]).then(([o, c]) => {
        if (!current) return;
        // A failed count keeps the one known for the same filters, else it is unknown.
        setCounts((before) => {
          const kept = before?.of === of ? before : null;
          return {
            of,
            open: o === null ? (kept?.open ?? null) : countFor(o, list.author),
            closed: c === null ? (kept?.closed ?? null) : countFor(c, list.author),
          };
        });
      });
    }, 0);
    return () => {
      clearTimeout(timer);
      // An answer for what the view no longer shows is dropped.
      current = false;
    };
  }, [repoPath, issues, issuesLoading, list.label, list.author]);

  const search = useDeferredValue(list.search);
  const options = useMemo(() => filterOptions(issues), [issues]);
  const shown = useMemo(() => shownIssues(issues, { author: list.author, type: list.type, search }, list.sort), [issues, list.author, list.type, search, list.sort]);
  const filtered = list.label !== null || list.author !== null || list.type !== null;

  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({ count: shown.length, getScrollElement: () => scrollRef.current, estimateSize: () => ROW_HEIGHT, overscan: 8 });

  const menuProps = (name: MenuName) => ({ open: menu === name, onOpenChange: (open: boolean) => setMenu(open ? name : null) });
  const choose = (change: Partial<ListState>) => {
    set(change);
    setMenu(null);
  };
  const clearFilters = () => set({ label: null, author: null, type: null });

  let body: ReactNode = null;
  if (issuesLoading && issues.length === 0) body = <div className="p-8 text-center text-[12px] text-muted-foreground">Loading issues...</div>;
  else if (shown.length === 0 && !issuesError && !issuesLoading) {
    body = (
      <div className="flex flex-col items-center gap-2 p-8 text-[12px] text-muted-foreground">
        {issues.length === 0 ? "No issues found" : list.state === "open" ? "No open issues" : "No closed issues"}
        {filtered && (
          <Button variant="outline" size="sm" className="h-7 text-[12px]" onClick={clearFilters}>
            Clear filters
          </Button>
        )}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="issues-view">
      <div className="flex items-center gap-2 border-b border-border px-3 py-2">
        <h2 className="text-[14px] font-semibold">Issues</h2>
        <div className="relative ml-2 w-72">
          <Search className="pointer-events-none absolute left-2 top-1/2 size-3.5 -translate-y-1/2 text-muted-foreground" />
          <input
            className="h-7 w-full rounded-md border border-border bg-background pl-7 pr-7 text-[12px] outline-none focus:ring-1 focus:ring-ring"
            placeholder="Search issues..."
            value={list.search}
            onChange={(e) => set({ search: e.target.value })}
          />
          {list.search && (
            <button type="button" aria-label="Clear search" className="absolute right-2 top-1/2 -translate-y-1/2 text-muted-foreground hover:text-foreground" onClick={() => set({ search: "" })}>
              <X className="size-3.5" />
            </button>
          )}
        </div>
        {issuesLoading && <Loader2 className="size-3.5 animate-spin text-muted-foreground" aria-label="Loading" />}
        <div className="flex-1" />
        <span title={archived ? "Repository is archived" : undefined}>
          <Button size="sm" className="h-7 text-[12px]" disabled={archived} onClick={onNew}>
            <Plus className="size-3.5" />
            New Issue
          </Button>
        </span>
      </div>
      <div className="flex items-center gap-2 border-b border-border px-3 py-1.5">
        <button type="button" className={cn("flex items-center gap-1 text-[12px]", list.state === "open" ? "font-semibold" : "text-muted-foreground")} onClick={() => set({ state: "open" })}>
          <CircleDot className="size-3.5" />
          {countText(counts?.open, "Open")}
        </button>
        <button type="button" className={cn("flex items-center gap-1 text-[12px]", list.state === "closed" ? "font-semibold" : "text-muted-foreground")} onClick={() => set({ state: "closed" })}>
          <Check className="size-3.5" />
          {countText(counts?.closed, "Closed")}
        </button>
        <div className="flex-1" />
        {options.labels.length > 0 && (
          <MenuButton label={list.label ? `Label: ${list.label}` : "Label"} title="Filter by label" {...menuProps("label")}>
            {list.label !== null && <MenuItem onClick={() => choose({ label: null })}>Clear filter</MenuItem>}
            {options.labels.map((l) => (
              <MenuItem key={l.name} checked={list.label === l.name} onClick={() => choose({ label: list.label === l.name ? null : l.name })}>
                <span className="size-2.5 shrink-0 rounded-full" style={{ background: `#${safeLabelColour(l.color)}` }} />
                {l.name}
              </MenuItem>
            ))}
          </MenuButton>
        )}
        {options.authors.length > 1 && (
          <MenuButton label={list.author ? `Author: ${list.author}` : "Author"} title="Filter by author" {...menuProps("author")}>
            {list.author !== null && <MenuItem onClick={() => choose({ author: null })}>Clear filter</MenuItem>}
            {options.authors.map((login) => (
              <MenuItem key={login} checked={list.author === login} onClick={() => choose({ author: list.author === login ? null : login })}>
                {login}
              </MenuItem>
            ))}
          </MenuButton>
        )}
        {options.types.length > 0 && (
          <MenuButton label={list.type ? `Types: ${list.type}` : "Types"} title="Filter by type" {...menuProps("type")}>
            {list.type !== null && <MenuItem onClick={() => choose({ type: null })}>Clear filter</MenuItem>}
            {options.types.map((t) => (
              <MenuItem key={t.name} checked={list.type === t.name} onClick={() => choose({ type: list.type === t.name ? null : t.name })}>
                <span className="size-2.5 shrink-0 rounded-full" style={{ background: typeColour(t.color) }} />
                {t.name}
              </MenuItem>
            ))}
          </MenuButton>
        )}
        <MenuButton label={sortLabel(list.sort)} title="Sort by" {...menuProps("sort")}>
          {SORT_LABELS.map((s) => (
            <MenuItem key={s.key} checked={list.sort === s.key} onClick={() => choose({ sort: s.key })}>
              {s.label}
            </MenuItem>
          ))}
        </MenuButton>
      </div>
      {filtered && (
        <div className="flex items-center gap-1.5 border-b border-border px-3 py-1 text-[11px]">
          <span className="text-muted-foreground">Filtered:</span>
          {list.label !== null && <FilterChip text={`label:${list.label}`} onClear={() => set({ label: null })} />}
          {list.author !== null && <FilterChip text={`author:${list.author}`} onClear={() => set({ author: null })} />}
          {list.type !== null && <FilterChip text={`type:${list.type}`} onClear={() => set({ type: null })} />}
          <button type="button" className="text-brand hover:underline" onClick={clearFilters}>
            Clear all
          </button>
        </div>
      )}
      {issuesError && <ReadFailure reason={issuesError} onRetry={() => void fetchIssues(list.state, list.label, null, null)} />}
      {body}
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-auto" data-testid="issue-list">
        <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const issue = shown[item.index];
            return (
              <div key={issue.number} className="absolute left-0 top-0 w-full" style={{ height: item.size, transform: `translateY(${item.start}px)` }}>
                <IssueRow issue={issue} onSelect={() => onSelect(issue)} />
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

function FilterChip({ text, onClear }: { text: string; onClear: () => void }) {
  return (
    <button type="button" className="flex items-center gap-0.5 rounded bg-muted px-1.5" onClick={onClear}>
      {text} <X className="size-3" />
    </button>
  );
}

// The repository's pull requests with their CI: state, label and author filters, and a sort.

import {
  Check,
  CheckCircle2,
  CircleDot,
  Eye,
  GitMerge,
  GitPullRequest,
  GitPullRequestClosed,
  Loader2,
  MessageSquare,
  Plus,
  X,
  XCircle,
} from "lucide-react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { relativeTime } from "@/lib/relativeTime";
import type { PullRequestRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  distinctAuthors,
  distinctLabels,
  filterPrs,
  isClosedState,
  rowCi,
  safeLabelColour,
  SORT_LABELS,
  sortPrs,
  type PrSort,
  type PrStateFilter,
  type RowCi,
} from "./prRules";
import { MenuButton, MenuItem } from "../listMenus";
import { observeViewportOrScreenful, rowAfterKey } from "../virtualRows";
import { ReadFailure } from "../ReadFailure";

export interface PrListPaneProps {
  prs: readonly PullRequestRow[];
  ciByBranch: ReadonlyMap<string, string>;
  loadingOpen: boolean;
  loadingClosed: boolean;
  error: string | null;
  /** Reads the list shown again (the Retry of a failed read). */
  onRetry?: () => void;
  currentBranch: string | null;
  archived: boolean;
  stateFilter: PrStateFilter;
  onStateFilter: (state: PrStateFilter) => void;
  onSelect: (pr: PullRequestRow) => void;
  onNew: () => void;
}

// A row with one line of labels; taller rows are measured as they are drawn.
const ROW_ESTIMATE_PX = 57;
const OVERSCAN = 8;

const CI_TEXT: Record<RowCi, string> = {
  neutral: "text-muted-foreground",
  failure: "text-red-500",
  pending: "text-amber-500",
  success: "text-green-600",
};
const CI_BORDER: Record<RowCi, string> = {
  neutral: "border-l-muted-foreground/40",
  failure: "border-l-red-500",
  pending: "border-l-amber-500",
  success: "border-l-green-600",
};

export function LabelChip({ name, color }: { name: string; color: string }) {
  const hex = safeLabelColour(color);
  return (
    <span
      className="rounded-full border px-1.5 text-[10px] leading-4"
      style={{ background: `#${hex}20`, borderColor: `#${hex}50`, color: `#${hex}` }}
    >
      {name}
    </span>
  );
}

function StateIcon({ pr, ci }: { pr: PullRequestRow; ci: RowCi }) {
  if (pr.state === "MERGED") return <GitMerge className="size-4 shrink-0 text-purple-500" aria-label="merged" />;
  if (pr.state === "CLOSED") return <GitPullRequestClosed className="size-4 shrink-0 text-red-500" aria-label="closed" />;
  return <GitPullRequest className={cn("size-4 shrink-0", CI_TEXT[ci], ci === "pending" && "animate-pulse")} aria-label={`open, ${ci}`} />;
}

function when(pr: PullRequestRow): string {
  const at = (iso: string | null) => relativeTime(iso ? Date.parse(iso) : NaN);
  const who = pr.author?.login ?? "unknown";
  if (pr.state === "MERGED") return `merged ${at(pr.mergedAt)} by ${who}`;
  if (pr.state === "CLOSED") return `closed ${at(pr.closedAt)} by ${who}`;
  return `opened ${at(pr.createdAt)} by ${who}`;
}

function PrRow({ pr, ciState, current, onSelect }: { pr: PullRequestRow; ciState: string | undefined; current: boolean; onSelect: () => void }) {
  const ci = rowCi(pr, ciState);
  const open = pr.state === "OPEN";
  const border = pr.state === "MERGED" ? "border-l-purple-500" : pr.state === "CLOSED" ? "border-l-red-500" : CI_BORDER[ci];
  const assignees = pr.assignees ?? [];
  const comments = Array.isArray(pr.comments) ? pr.comments.length : 0;
  return (
    <button
      type="button"
      data-testid={`pr-row-${pr.number}`}
      className={cn("flex w-full items-center gap-3 border-b border-l-2 border-b-border px-3 py-2 text-left hover:bg-accent/50", border)}
      onClick={onSelect}
    >
      <StateIcon pr={pr} ci={ci} />
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1.5">
          <span className={cn("truncate text-[13px] font-medium", !open && "text-muted-foreground")}>{pr.title}</span>
          {(pr.labels ?? []).map((l) => (
            <LabelChip key={l.name} name={l.name} color={l.color} />
          ))}
        </div>
        <div className="mt-0.5 flex items-center gap-1.5 text-[11px] text-muted-foreground">
          <span>
            #{pr.number} · {when(pr)}
          </span>
          {current && <span className="rounded bg-brand/15 px-1 text-[10px] text-brand">current branch</span>}
          {open && pr.isDraft && <span className="rounded bg-muted px-1 text-[10px]">draft</span>}
        </div>
      </div>
      <div className="flex shrink-0 items-center gap-2 text-muted-foreground">
        {open && ciState === "success" && <CheckCircle2 className="size-4 text-green-600" aria-label="Checks passing" />}
        {open && ciState === "failure" && <XCircle className="size-4 text-red-500" aria-label="Checks failing" />}
        {open && ciState === "pending" && <Loader2 className="size-4 animate-spin text-amber-500" aria-label="Checks in progress" />}
        {assignees.length > 0 && (
          <span className="flex -space-x-1">
            {assignees.slice(0, 3).map((a) => (
              <span
                key={a.login}
                title={a.login}
                className="flex size-5 items-center justify-center rounded-full border border-background bg-muted text-[9px] font-semibold uppercase"
              >
                {a.login.slice(0, 2)}
              </span>
            ))}
            {assignees.length > 3 && <span className="pl-1.5 text-[11px]">+{assignees.length - 3}</span>}
          </span>
        )}
        {pr.reviewDecision === "APPROVED" && <Check className="size-4 text-green-600" aria-label="Approved" />}
        {pr.reviewDecision === "CHANGES_REQUESTED" && <X className="size-4 text-red-500" aria-label="Changes requested" />}
        {pr.reviewDecision === "REVIEW_REQUIRED" && <Eye className="size-4 text-amber-500" aria-label="Review required" />}
        {comments > 0 && (
          <span className="flex items-center gap-0.5 text-[11px]">
            <MessageSquare className="size-3.5" />
            {comments}
          </span>
        )}
      </div>
    </button>
  );
}

export function PrListPane(props: PrListPaneProps) {
  const { prs, ciByBranch, stateFilter } = props;
  const [label, setLabel] = useState<string | null>(null);
  const [author, setAuthor] = useState<string | null>(null);
  const [sort, setSort] = useState<PrSort>("newest");
  const [menu, setMenu] = useState<"label" | "author" | "sort" | null>(null);

  const labels = useMemo(() => distinctLabels(prs), [prs]);
  const authors = useMemo(() => distinctAuthors(prs), [prs]);
  const openCount = prs.filter((pr) => pr.state === "OPEN").length;
  const closedCount = prs.filter(isClosedState).length;
  const shown = useMemo(() => sortPrs(filterPrs(prs, { state: stateFilter, label, author }), sort), [prs, stateFilter, label, author, sort]);
  const filtered = label !== null || author !== null;
  const loading = props.loadingOpen || (stateFilter === "closed" && props.loadingClosed);
  const clearFilters = () => {
    setLabel(null);
    setAuthor(null);
  };
  const menuProps = (name: "label" | "author" | "sort") => ({
    open: menu === name,
    onOpenChange: (open: boolean) => setMenu(open ? name : null),
  });

  const scrollRef = useRef<HTMLDivElement | null>(null);
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE_PX,
    getItemKey: (index) => shown[index]?.number ?? index,
    overscan: OVERSCAN,
    observeElementRect: observeViewportOrScreenful,
  });
  // A row reached by the keyboard is focused once it is drawn.
  const focusRow = useRef<number | null>(null);
  useLayoutEffect(() => {
    if (focusRow.current === null) return;
    const row = scrollRef.current?.querySelector<HTMLElement>(`[data-index="${focusRow.current}"] [data-testid^="pr-row-"]`);
    if (!row) return;
    focusRow.current = null;
    row.focus();
  });
  const onRowKey = (event: KeyboardEvent) => {
    const next = rowAfterKey(event, shown.length);
    if (next === null) return;
    event.preventDefault();
    focusRow.current = next;
    virtualizer.scrollToIndex(next);
    const row = scrollRef.current?.querySelector<HTMLElement>(`[data-index="${next}"] [data-testid^="pr-row-"]`);
    if (row) {
      focusRow.current = null;
      row.focus();
    }
  };

  let empty: ReactNode = null;
  if (shown.length === 0) {
    if (stateFilter === "closed" && props.loadingClosed) empty = "Loading closed pull requests…";
    else if (!loading)
      empty = prs.length === 0 ? "No pull requests" : stateFilter === "open" ? "No open pull requests" : "No closed pull requests";
  }

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex items-center gap-2 border-b border-border px-3 py-2">
        <h2 className="text-[14px] font-semibold">Pull Requests</h2>
        {loading && <Loader2 className="size-3.5 animate-spin text-muted-foreground" aria-label="Loading" />}
        <div className="flex-1" />
        <Button size="sm" className="h-7 text-[12px]" disabled={props.archived} title={props.archived ? "Repository is archived" : undefined} onClick={props.onNew}>
          <Plus className="size-3.5" />
          New Pull Request
        </Button>
      </div>
      <div className="flex items-center gap-2 border-b border-border px-3 py-1.5">
        <button
          type="button"
          className={cn("flex items-center gap-1 text-[12px]", stateFilter === "open" ? "font-semibold" : "text-muted-foreground")}
          onClick={() => props.onStateFilter("open")}
        >
          <CircleDot className="size-3.5" />
          {openCount} Open
        </button>
        <button
          type="button"
          className={cn("flex items-center gap-1 text-[12px]", stateFilter === "closed" ? "font-semibold" : "text-muted-foreground")}
          onClick={() => props.onStateFilter("closed")}
        >
          <Check className="size-3.5" />
          {closedCount} Closed
        </button>
        <div className="flex-1" />
        {labels.length > 0 && (
          <MenuButton label={label ? `Label: ${label}` : "Label"} title="Filter by label" {...menuProps("label")}>
            {labels.map((l) => (
              <MenuItem key={l.name} checked={label === l.name} onClick={() => { setLabel(label === l.name ? null : l.name); setMenu(null); }}>
                <span className="size-2.5 rounded-full" style={{ background: `#${safeLabelColour(l.color)}` }} />
                {l.name}
              </MenuItem>
            ))}
            {label !== null && <MenuItem onClick={() => { setLabel(null); setMenu(null); }}>Clear filter</MenuItem>}
          </MenuButton>
        )}
        {authors.length >= 2 && (
          <MenuButton label={author ? `Author: ${author}` : "Author"} title="Filter by author" {...menuProps("author")}>
            {authors.map((login) => (
              <MenuItem key={login} checked={author === login} onClick={() => { setAuthor(author === login ? null : login); setMenu(null); }}>
                {login}
              </MenuItem>
            ))}
            {author !== null && <MenuItem onClick={() => { setAuthor(null); setMenu(null); }}>Clear filter</MenuItem>}
          </MenuButton>
        )}
        <MenuButton label="Sort" title="Sort by" {...menuProps("sort")}>
          {SORT_LABELS.map((s) => (
            <MenuItem key={s.key} checked={sort === s.key} onClick={() => { setSort(s.key); setMenu(null); }}>
              {s.label}
            </MenuItem>
          ))}
        </MenuButton>
      </div>
      {filtered && (
        <div className="flex items-center gap-1.5 border-b border-border px-3 py-1 text-[11px]">
          <span className="text-muted-foreground">Filtered:</span>
          {label !== null && (
            <button type="button" className="flex items-center gap-0.5 rounded bg-muted px-1.5" onClick={() => setLabel(null)}>
              label:{label} <X className="size-3" />
            </button>
          )}
          {author !== null && (
            <button type="button" className="flex items-center gap-0.5 rounded bg-muted px-1.5" onClick={() => setAuthor(null)}>
              author:{author} <X className="size-3" />
            </button>
          )}
          <button type="button" className="text-brand hover:underline" onClick={clearFilters}>
            Clear all
          </button>
        </div>
      )}
      {props.error && <ReadFailure reason={props.error} onRetry={props.onRetry ?? (() => {})} />}
      <div ref={scrollRef} className="min-h-0 flex-1 overflow-auto">
        {empty !== null && (
          <div className="flex flex-col items-center gap-2 p-8 text-[12px] text-muted-foreground">
            {empty}
            {filtered && !(stateFilter === "closed" && props.loadingClosed) && (
              <Button variant="outline" size="sm" className="h-7 text-[12px]" onClick={clearFilters}>
                Clear filters
              </Button>
            )}
          </div>
        )}
        {shown.length > 0 && (
          <div role="list" aria-label="Pull requests" className="relative w-full" style={{ height: virtualizer.getTotalSize() }} onKeyDown={onRowKey}>
            {virtualizer.getVirtualItems().map((item) => {
              const pr = shown[item.index];
              return (
                <div
                  key={item.key}
                  role="listitem"
                  data-index={item.index}
                  ref={virtualizer.measureElement}
                  className="absolute left-0 top-0 w-full"
                  style={{ transform: `translateY(${item.start}px)` }}
                >
                  <PrRow
                    pr={pr}
                    ciState={ciByBranch.get(pr.headRefName)}
                    current={props.currentBranch !== null && pr.headRefName === props.currentBranch}
                    onSelect={() => props.onSelect(pr)}
                  />
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}

// The repository's releases: published, draft or all, newest first as GitHub lists them.

import { Download, Loader2, Package, Plus, Tag } from "lucide-react";
import { useMemo, useState } from "react";
import { Button } from "@/components/ui/button";
import type { GithubRelease } from "@/lib/types";
import { ReadFailure } from "../ReadFailure";
import { cn } from "@/lib/utils";
import {
  assetCountText,
  EMPTY_TEXT,
  filterCounts,
  filterReleases,
  groupedDigits,
  latestReleaseId,
  releaseTitle,
  releaseTone,
  shortDate,
  totalDownloads,
  type ReleaseFilter,
  type ReleaseTone,
} from "./rules";

export const TONE_TEXT: Record<ReleaseTone, string> = {
  draft: "text-amber-500",
  prerelease: "text-orange-500",
  published: "text-green-600",
};
export const TONE_BORDER: Record<ReleaseTone, string> = {
  draft: "border-l-amber-500",
  prerelease: "border-l-orange-500",
  published: "border-l-green-600",
};

export function Badge({ tone, children }: { tone: ReleaseTone | "tag"; children: string }) {
  const style =
    tone === "tag"
      ? "border-border bg-muted font-mono text-foreground"
      : tone === "draft"
        ? "border-amber-500/40 bg-amber-500/10 text-amber-600"
        : tone === "prerelease"
          ? "border-orange-500/40 bg-orange-500/10 text-orange-600"
          : "border-green-600/40 bg-green-600/10 text-green-700";
  return <span className={cn("rounded border px-1.5 text-[10px] leading-4", style)}>{children}</span>;
}

/** A button that says why it is disabled while the repository is archived. */
export function ArchivedAware({ archived, children }: { archived: boolean; children: React.ReactNode }) {
  return archived ? <span title="Repository is archived">{children}</span> : <>{children}</>;
}

export interface ReleaseListProps {
  releases: readonly GithubRelease[];
  loading: boolean;
  /** Why the last read of the list failed (what it held stays shown). */
  error?: string | null;
  onRetry?: () => void;
  archived: boolean;
  onOpen: (id: number) => void;
  onNew: () => void;
}

const FILTERS: [ReleaseFilter, string][] = [
  ["all", "All"],
  ["published", "Published"],
  ["draft", "Drafts"],
];

export function ReleaseList({ releases, loading, error = null, onRetry = () => {}, archived, onOpen, onNew }: ReleaseListProps) {
  const [filter, setFilter] = useState<ReleaseFilter>("all");
  const counts = useMemo(() => filterCounts(releases), [releases]);
  const shown = useMemo(() => filterReleases(releases, filter), [releases, filter]);
  const latest = useMemo(() => latestReleaseId(releases), [releases]);

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex items-center gap-2 border-b border-border px-4 py-2">
        <h2 className="text-[14px] font-semibold">Releases</h2>
        {loading && <Loader2 className="size-3.5 animate-spin text-muted-foreground" aria-label="Loading releases" />}
        <div className="ml-auto">
          <ArchivedAware archived={archived}>
            <Button size="sm" className="h-7 text-[12px]" disabled={archived} onClick={onNew}>
              <Plus className="size-3.5" />
              Draft a new release
            </Button>
          </ArchivedAware>
        </div>
      </div>
      <div className="flex items-center gap-1 border-b border-border px-4 py-1.5" role="group" aria-label="Release filter">
        {FILTERS.map(([key, label]) => (
          <button
            key={key}
            type="button"
            aria-pressed={filter === key}
            className={cn("rounded px-2 py-0.5 text-[12px] hover:bg-accent", filter === key ? "font-semibold text-foreground" : "text-muted-foreground")}
            onClick={() => setFilter(key)}
          >
            {counts[key]} {label}
          </button>
        ))}
      </div>
      {error !== null && <ReadFailure reason={error} onRetry={onRetry} />}
      <div className="min-h-0 flex-1 overflow-auto">
        {shown.length === 0 ? (
          error !== null ? null : loading && releases.length === 0 ? (
            <div className="flex justify-center p-8">
              <Loader2 className="size-5 animate-spin text-muted-foreground" aria-label="Loading releases" />
            </div>
          ) : (
            <div className="flex flex-col items-center gap-3 p-10 text-[12px] text-muted-foreground">
              <Tag className="size-6" />
              {EMPTY_TEXT[filter]}
              <ArchivedAware archived={archived}>
                <Button variant="outline" size="sm" className="h-7 text-[12px]" disabled={archived} onClick={onNew}>
                  Create a release
                </Button>
              </ArchivedAware>
            </div>
          )
        ) : (
          shown.map((r) => <ReleaseRow key={r.id} release={r} latest={r.id === latest && !r.draft} onOpen={() => onOpen(r.id)} />)
        )}
      </div>
    </div>
  );
}

function ReleaseRow({ release: r, latest, onOpen }: { release: GithubRelease; latest: boolean; onOpen: () => void }) {
  const tone = releaseTone(r);
  const downloads = totalDownloads(r);
  const assets = r.assets?.length ?? 0;
  return (
    <button
      type="button"
      data-testid={`release-row-${r.id}`}
      className={cn("flex w-full items-center gap-3 border-b border-l-2 border-b-border px-4 py-2 text-left hover:bg-accent/50", TONE_BORDER[tone])}
      onClick={onOpen}
    >
      <Tag className={cn("size-4 shrink-0", TONE_TEXT[tone])} />
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-1.5">
          <span className="truncate text-[13px] font-medium">{releaseTitle(r)}</span>
          <Badge tone="tag">{r.tagName}</Badge>
          {latest && <Badge tone="published">Latest</Badge>}
          {r.draft && <Badge tone="draft">Draft</Badge>}
          {r.prerelease && !r.draft && <Badge tone="prerelease">Pre-release</Badge>}
        </div>
        <div className="mt-0.5 flex items-center gap-2 text-[11px] text-muted-foreground">
          <span>{r.author?.login ?? "unknown"}</span>
          <span>{shortDate(r.publishedAt ?? r.createdAt)}</span>
          {assets > 0 && (
            <span className="flex items-center gap-0.5">
              <Package className="size-3" />
              {assetCountText(assets)}
            </span>
          )}
          {downloads > 0 && (
            <span className="flex items-center gap-0.5" title="Downloads">
              <Download className="size-3" />
              {groupedDigits(downloads)}
            </span>
          )}
        </div>
      </div>
    </button>
  );
}

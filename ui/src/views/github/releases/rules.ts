// The releases tab's rules, apart from the screen: which sub-view to start in, what the list
// shows, what the editor sends, and how an upload of several files stands.

import { readJson, writeJson } from "@/lib/storage";
import type { BranchRow, GithubRelease, ReleaseAsset } from "@/lib/types";

// ---- sub-view ------------------------------------------------------------------------------

export type ReleaseSubview =
  | { view: "list" }
  | { view: "detail"; releaseId: number }
  | { view: "edit"; releaseId: number }
  | { view: "create" };

const subviewKey = (repo: string) => `korvane:releaseSubview:${repo}`;

/** Only a shown release is worth coming back to; an editor is never restored half-filled. */
export function storeSubview(repo: string, sub: ReleaseSubview): void {
  writeJson(subviewKey(repo), sub.view === "detail" ? { view: "detail", releaseId: sub.releaseId } : { view: "list" });
}

export function initialSubview(repo: string, initialReleaseId: number | null): ReleaseSubview {
  if (typeof initialReleaseId === "number") return { view: "detail", releaseId: initialReleaseId };
  const stored = readJson<unknown>(subviewKey(repo), null);
  if (stored && typeof stored === "object") {
    const { view, releaseId } = stored as { view?: unknown; releaseId?: unknown };
    if (view === "detail" && typeof releaseId === "number" && Number.isFinite(releaseId)) return { view: "detail", releaseId };
  }
  return { view: "list" };
}

// ---- list ------------------------------------------------------------------------------------

export type ReleaseFilter = "all" | "published" | "draft";

/** The release that gets "Latest": the first in list order that is neither a draft nor a pre-release. */
export function latestReleaseId(releases: readonly GithubRelease[]): number | null {
  return releases.find((r) => !r.draft && !r.prerelease)?.id ?? null;
}

export function filterCounts(releases: readonly GithubRelease[]): Record<ReleaseFilter, number> {
  const drafts = releases.filter((r) => r.draft).length;
  return { all: releases.length, published: releases.length - drafts, draft: drafts };
}

export function filterReleases(releases: readonly GithubRelease[], filter: ReleaseFilter): GithubRelease[] {
  if (filter === "draft") return releases.filter((r) => r.draft);
  if (filter === "published") return releases.filter((r) => !r.draft);
  return [...releases];
}

export const EMPTY_TEXT: Record<ReleaseFilter, string> = {
  all: "No releases yet",
  published: "No published releases",
  draft: "No draft releases",
};

export const releaseTitle = (r: Pick<GithubRelease, "name" | "tagName">): string => (r.name && r.name.trim() ? r.name : r.tagName);

export type ReleaseTone = "draft" | "prerelease" | "published";

export const releaseTone = (r: Pick<GithubRelease, "draft" | "prerelease">): ReleaseTone =>
  r.draft ? "draft" : r.prerelease ? "prerelease" : "published";

export function totalDownloads(r: Pick<GithubRelease, "assets">): number {
  return (r.assets ?? []).reduce((sum, a) => sum + (Number.isFinite(a.downloadCount) ? a.downloadCount : 0), 0);
}

/** "Mar 2, 2026"; the text as given when it is no date. */
export function shortDate(iso: string | null | undefined): string {
  if (!iso) return "";
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return iso;
  return new Date(t).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });
}

export const assetCountText = (n: number): string => `${n} ${n === 1 ? "asset" : "assets"}`;
export const groupedDigits = (n: number): string => n.toLocaleString("en-US");

/** Under 1,024 bytes whole bytes, then KB and MB with one decimal and GB with two. */
export function formatAssetSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

// ---- editor ----------------------------------------------------------------------------------

/** Branches the release can be cut from: those that exist on a remote. */
export function targetChoices(branches: readonly BranchRow[]): string[] {
  return branches.filter((b) => b.hasRemote).map((b) => b.name);
}

export function defaultTarget(choices: readonly string[], currentBranch: string | null | undefined): string {
  if (currentBranch && choices.includes(currentBranch)) return currentBranch;
  return choices[0] ?? "";
}

/** The tags the search field matches, and whether its text may become a new tag. */
export function tagSearch(tags: readonly string[], query: string): { matches: string[]; create: string | null } {
  const q = query.trim();
  const lower = q.toLowerCase();
  const matches = lower ? tags.filter((t) => t.toLowerCase().includes(lower)) : [...tags];
  return { matches, create: q && !tags.includes(q) ? q : null };
}

/** The tag the generated notes count from: the newest published release with another tag. */
export function previousTag(releases: readonly GithubRelease[], tagName: string): string | null {
  return releases.find((r) => !r.draft && r.tagName !== tagName)?.tagName ?? null;
}

export interface ReleaseForm {
  tagName: string;
  title: string;
  notes: string;
  target: string;
  prerelease: boolean;
}

export function formFromRelease(r: GithubRelease | null, target: string): ReleaseForm {
  return { tagName: r?.tagName ?? "", title: r?.name ?? "", notes: r?.body ?? "", target, prerelease: r?.prerelease ?? false };
}

/**
 * What an edit sends. An emptied title or notes go as "" so GitHub clears them; null would
 * mean "leave as it is" and the old text would quietly stay.
 */
export function updateArgs(repoPath: string, releaseId: number, form: ReleaseForm, draft: boolean) {
  return {
    repoPath,
    releaseId,
    tagName: form.tagName.trim(),
    name: form.title.trim(),
    body: form.notes.trim(),
    draft,
    prerelease: form.prerelease,
  };
}

/** What a new release sends: empty fields are simply not set. */
export function createArgs(repoPath: string, form: ReleaseForm, draft: boolean) {
  const orNull = (s: string) => (s.trim() ? s.trim() : null);
  return {
    repoPath,
    tagName: form.tagName.trim(),
    name: orNull(form.title),
    body: orNull(form.notes),
    targetCommitish: orNull(form.target),
    draft,
    prerelease: form.prerelease,
  };
}

export function savedToast(editing: boolean, draft: boolean): string {
  if (!draft) return "Release published";
  return editing ? "Draft saved" : "Draft created";
}

// ---- confirmations ---------------------------------------------------------------------------

export function deleteReleaseText(r: Pick<GithubRelease, "name" | "tagName">): string {
  return `This will permanently delete the release ${releaseTitle(r)}. The tag will not be deleted.`;
}

export function deleteAssetText(asset: Pick<ReleaseAsset, "name">, r: Pick<GithubRelease, "name" | "tagName">): string {
  return `This will permanently delete ${asset.name} from the release ${releaseTitle(r)}. Anyone linking to its download address will get an error.`;
}

// ---- uploads ---------------------------------------------------------------------------------

export type UploadState = "queued" | "uploading" | "uploaded" | "failed";

export interface UploadItem {
  path: string;
  name: string;
  state: UploadState;
  error?: string;
}

/** The last segment of a path, trailing separators ignored. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]+/).filter((p) => p !== "");
  return parts[parts.length - 1] ?? path;
}

export function queueUploads(paths: readonly string[]): UploadItem[] {
  return [...new Set(paths)].map((path) => ({ path, name: fileNameOf(path), state: "queued" }));
}

export function setUploadState(items: readonly UploadItem[], index: number, state: UploadState, error?: string): UploadItem[] {
  return items.map((item, i) => (i === index ? { ...item, state, ...(error !== undefined ? { error } : {}) } : item));
}

/** One line for the whole batch: where it stands while it runs, what it did when done. */
export function uploadProgressText(items: readonly UploadItem[]): string {
  const running = items.findIndex((i) => i.state === "uploading");
  if (running >= 0) return `Uploading ${running + 1} of ${items.length}: ${items[running].name}`;
  const done = items.filter((i) => i.state === "uploaded").length;
  const failed = items.filter((i) => i.state === "failed").length;
  if (items.some((i) => i.state === "queued")) return `${done} of ${items.length} uploaded`;
  return failed > 0 ? `${assetCountText(done)} uploaded, ${failed} failed` : `${assetCountText(done)} uploaded`;
}

/** The share of the batch finished (failed files count as finished), 0 to 1. */
export function uploadFraction(items: readonly UploadItem[]): number {
  if (items.length === 0) return 0;
  return items.filter((i) => i.state === "uploaded" || i.state === "failed").length / items.length;
}

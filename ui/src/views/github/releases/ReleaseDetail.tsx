// One release: its notes, its assets (upload, download, delete), publishing a draft, editing and
// deleting the release.

import { ArrowLeft, CheckCircle2, Download, ExternalLink, Loader2, Package, Pencil, Trash2, Upload, XCircle } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { errorMessage, reportError } from "@/lib/errors";
import { deleteRelease as deleteReleaseById, deleteReleaseAsset, publishDraft, readRelease, uploadReleaseAsset } from "@/data/releases";
import { openDialog, openUrl } from "@/lib/ipc";
import { pluralNoun } from "@/lib/plural";
import type { GithubRelease, ReleaseAsset } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useGithubNav } from "../data/context";
import { isWebUrl } from "../links";
import { MarkdownRenderer } from "../markdown/Markdown";
import { ConfirmDialog, FilePathsDialog } from "./dialogs";
import { ArchivedAware, Badge, TONE_BORDER } from "./ReleaseList";
import {
  assetCountText,
  deleteAssetText,
  deleteReleaseText,
  formatAssetSize,
  groupedDigits,
  queueUploads,
  releaseTitle,
  releaseTone,
  setUploadState,
  shortDate,
  totalDownloads,
  uploadFraction,
  uploadProgressText,
  type UploadItem,
} from "./rules";

/** Download addresses come from GitHub's answer: only web addresses go to the system opener. */
function openDownload(url: string | null | undefined): void {
  if (isWebUrl(url)) openUrl(url).catch((error: unknown) => reportError("Could not open the link", error));
}

export interface ReleaseDetailProps {
  repoPath: string;
  releaseId: number;
  releases: readonly GithubRelease[];
  upsertRelease: (release: GithubRelease) => void;
  archived: boolean;
  onBack: () => void;
  onEdit: () => void;
  onDeleted: (releaseId: number) => void;
}

export function ReleaseDetail({ repoPath, releaseId, releases, upsertRelease, archived, onBack, onEdit, onDeleted }: ReleaseDetailProps) {
  const { navigateTo } = useGithubNav();
  const release = releases.find((r) => r.id === releaseId) ?? null;
  const [loading, setLoading] = useState(true);
  const [publishing, setPublishing] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [uploads, setUploads] = useState<UploadItem[]>([]);
  const [askPaths, setAskPaths] = useState(false);
  const [assetToDelete, setAssetToDelete] = useState<ReleaseAsset | null>(null);
  const [deletingAsset, setDeletingAsset] = useState(false);

  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const hadCopy = useRef(release !== null);
  useEffect(() => {
    hadCopy.current = release !== null;
  });

  useEffect(() => {
    readRelease(repoPath, releaseId).then(
      (fresh) => {
        if (live.current && fresh) upsertRelease(fresh);
      },
      (error: unknown) => {
        if (live.current && !hadCopy.current) reportError("Failed to load release", error);
      },
    ).finally(() => live.current && setLoading(false));
    // Loads once per release shown; the list's own refreshes keep it current after that.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [repoPath, releaseId]);

  const refetch = async () => {
    try {
      const fresh = await readRelease(repoPath, releaseId);
      if (live.current && fresh) upsertRelease(fresh);
    } catch {
      // The next list load brings it.
    }
  };

  if (!release) {
    if (loading) {
      return (
        <div className="flex h-full items-center justify-center">
          <Loader2 className="size-5 animate-spin text-muted-foreground" aria-label="Loading release" />
        </div>
      );
    }
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 text-[13px] text-muted-foreground">
        Release not found
        <Button variant="outline" size="sm" className="h-7 text-[12px]" onClick={onBack}>
          Go back
        </Button>
      </div>
    );
  }

  const uploading = uploads.some((u) => u.state === "uploading" || u.state === "queued");

  const publish = async () => {
    setPublishing(true);
    try {
      const answer = await publishDraft(repoPath, releaseId);
      upsertRelease(answer);
      toast("Release published");
    } catch (error) {
      reportError("Failed to publish release", error);
    } finally {
      if (live.current) setPublishing(false);
    }
  };

  const deleteRelease = async () => {
    setDeleting(true);
    try {
      await deleteReleaseById(repoPath, releaseId);
      toast("Release deleted");
      setConfirmDelete(false);
      onDeleted(releaseId);
    } catch (error) {
      reportError("Failed to delete release", error);
    } finally {
      if (live.current) setDeleting(false);
    }
  };

  const uploadPaths = async (paths: string[]) => {
    let items = queueUploads(paths);
    if (items.length === 0) return;
    setUploads(items);
    let done = 0;
    for (let i = 0; i < items.length; i++) {
      items = setUploadState(items, i, "uploading");
      if (live.current) setUploads(items);
      try {
        await uploadReleaseAsset(repoPath, releaseId, items[i].path);
        done++;
        items = setUploadState(items, i, "uploaded");
      } catch (error) {
        reportError(`Failed to upload ${items[i].name}`, error);
        items = setUploadState(items, i, "failed", errorMessage(error));
      }
      if (live.current) setUploads(items);
    }
    if (done > 0) {
      toast(`${assetCountText(done)} uploaded`);
      await refetch();
    }
  };

  const chooseFiles = async () => {
    let paths: string[];
    try {
      paths = await openDialog({ multiple: true, title: "Select files to upload" });
    } catch {
      // No native picker here: the page asks for the paths itself.
      setAskPaths(true);
      return;
    }
    await uploadPaths(paths);
  };

  const deleteAsset = async (asset: ReleaseAsset) => {
    setDeletingAsset(true);
    try {
      await deleteReleaseAsset(repoPath, asset.id);
      toast(`Deleted ${asset.name}`);
      setAssetToDelete(null);
      await refetch();
    } catch (error) {
      reportError(`Failed to delete ${asset.name}`, error);
    } finally {
      if (live.current) setDeletingAsset(false);
    }
  };

  const tone = releaseTone(release);
  const downloads = totalDownloads(release);
  const assets = release.assets ?? [];

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className={cn("flex items-center gap-2 border-b border-l-2 border-b-border px-4 py-2", TONE_BORDER[tone])}>
        <Button variant="ghost" size="icon-sm" aria-label="Back to releases" onClick={onBack}>
          <ArrowLeft className="size-4" />
        </Button>
        <h2 className="min-w-0 flex-1 truncate text-[14px] font-semibold">{releaseTitle(release)}</h2>
        {release.draft && (
          <ArchivedAware archived={archived}>
            <Button size="sm" className="h-7 text-[12px]" disabled={archived || publishing} onClick={() => void publish()}>
              {publishing && <Loader2 className="size-3.5 animate-spin" />}
              Publish
            </Button>
          </ArchivedAware>
        )}
        <ArchivedAware archived={archived}>
          <Button variant="outline" size="icon-sm" aria-label="Edit release" title="Edit release" disabled={archived} onClick={onEdit}>
            <Pencil className="size-3.5" />
          </Button>
        </ArchivedAware>
        <ArchivedAware archived={archived}>
          <Button variant="outline" size="icon-sm" aria-label="Delete release" title="Delete release" disabled={archived} onClick={() => setConfirmDelete(true)}>
            <Trash2 className="size-3.5 text-destructive" />
          </Button>
        </ArchivedAware>
        <Button variant="outline" size="sm" className="h-7 text-[12px]" disabled={!isWebUrl(release.htmlUrl)} onClick={() => openDownload(release.htmlUrl)}>
          <ExternalLink className="size-3.5" />
          View on GitHub
        </Button>
      </div>

      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-auto p-4 lg:flex-row">
        <section className="min-w-0 lg:w-[60%]">
          <div className="flex flex-wrap items-center gap-2 text-[12px]">
            <Badge tone="tag">{release.tagName}</Badge>
            {release.targetCommitish && <span className="text-muted-foreground">target: {release.targetCommitish}</span>}
            {release.draft && <Badge tone="draft">Draft</Badge>}
            {release.prerelease && !release.draft && <Badge tone="prerelease">Pre-release</Badge>}
          </div>
          <div className="mt-1 flex flex-wrap items-center gap-2 text-[11px] text-muted-foreground">
            <span>{release.author?.login ?? "unknown"}</span>
            <span>{release.publishedAt ? `Published ${shortDate(release.publishedAt)}` : `Created ${shortDate(release.createdAt)}`}</span>
            {downloads > 0 && <span>{`${groupedDigits(downloads)} ${pluralNoun(downloads, "download")}`}</span>}
          </div>
          <div className="mt-3 rounded border border-border p-3 text-[13px]">
            {release.body && release.body.trim() ? (
              <MarkdownRenderer body={release.body} onBodyChange={() => {}} onRefClick={(n) => navigateTo({ tab: "issues", issueNumber: n })} />
            ) : (
              <p className="text-[12px] italic text-muted-foreground">No release notes</p>
            )}
          </div>
        </section>

        <section className="min-w-0 flex-1" aria-label="Assets">
          <div className="flex items-center gap-2">
            <h3 className="text-[13px] font-semibold">
              Assets{assets.length > 0 ? ` (${assets.length})` : ""}
            </h3>
            <div className="ml-auto">
              <ArchivedAware archived={archived}>
                <Button variant="outline" size="sm" className="h-7 text-[12px]" disabled={archived || uploading} onClick={() => void chooseFiles()}>
                  <Upload className="size-3.5" />
                  Upload
                </Button>
              </ArchivedAware>
            </div>
          </div>
          {uploads.length > 0 && <UploadProgress items={uploads} onDismiss={uploading ? undefined : () => setUploads([])} />}
          <div className="mt-2 rounded border border-border">
            {assets.length === 0 ? (
              <p className="p-3 text-[12px] text-muted-foreground">No assets attached</p>
            ) : (
              assets.map((a) => <AssetRow key={a.id} asset={a} archived={archived} onDelete={() => setAssetToDelete(a)} />)
            )}
          </div>
        </section>
      </div>

      <ConfirmDialog
        open={confirmDelete}
        title="Delete release?"
        text={deleteReleaseText(release)}
        action="Delete"
        busyAction="Deleting..."
        busy={deleting}
        onCancel={() => setConfirmDelete(false)}
        onConfirm={() => void deleteRelease()}
      />
      <ConfirmDialog
        open={assetToDelete !== null}
        title="Delete asset?"
        text={assetToDelete ? deleteAssetText(assetToDelete, release) : ""}
        action="Delete"
        busyAction="Deleting..."
        busy={deletingAsset}
        onCancel={() => setAssetToDelete(null)}
        onConfirm={() => assetToDelete && void deleteAsset(assetToDelete)}
      />
      <FilePathsDialog
        open={askPaths}
        onDone={(paths) => {
          setAskPaths(false);
          void uploadPaths(paths);
        }}
      />
    </div>
  );
}

function UploadProgress({ items, onDismiss }: { items: UploadItem[]; onDismiss?: () => void }) {
  const fraction = uploadFraction(items);
  return (
    <div className="mt-2 rounded border border-border p-2 text-[12px]" role="status" aria-label="Upload progress">
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate">{uploadProgressText(items)}</span>
        {onDismiss && (
          <button type="button" className="text-[11px] text-muted-foreground hover:text-foreground" onClick={onDismiss}>
            Dismiss
          </button>
        )}
      </div>
      <div
        className="mt-1.5 h-1.5 overflow-hidden rounded bg-muted"
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={items.length}
        aria-valuenow={Math.round(fraction * items.length)}
      >
        <div className="h-full bg-brand transition-[width]" style={{ width: `${Math.round(fraction * 100)}%` }} />
      </div>
      <ul className="mt-1.5 space-y-0.5">
        {items.map((item) => (
          <li key={item.path} className="flex items-center gap-1.5" data-state={item.state}>
            {item.state === "uploading" && <Loader2 className="size-3 animate-spin text-muted-foreground" />}
            {item.state === "queued" && <span className="size-3 rounded-full border border-muted-foreground/50" />}
            {item.state === "uploaded" && <CheckCircle2 className="size-3 text-green-600" />}
            {item.state === "failed" && <XCircle className="size-3 text-destructive" />}
            <span className="truncate" title={item.error ?? item.path}>
              {item.name}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function AssetRow({ asset, archived, onDelete }: { asset: ReleaseAsset; archived: boolean; onDelete: () => void }) {
  return (
    <div className="group flex items-center gap-2 border-b border-border px-3 py-2 text-[12px] last:border-b-0" data-testid={`asset-row-${asset.id}`}>
      <Package className="size-4 shrink-0 text-muted-foreground" />
      <div className="min-w-0 flex-1">
        <button type="button" className="block max-w-full truncate text-left font-medium hover:underline" onClick={() => openDownload(asset.browserDownloadUrl)}>
          {asset.name}
        </button>
        <div className="flex gap-2 text-[11px] text-muted-foreground">
          <span>{formatAssetSize(asset.size)}</span>
          <span>{groupedDigits(asset.downloadCount ?? 0)} downloads</span>
          {asset.contentType && <span className="truncate">{asset.contentType}</span>}
        </div>
      </div>
      <div className="flex gap-1 opacity-0 focus-within:opacity-100 group-hover:opacity-100">
        <Button variant="ghost" size="icon-sm" aria-label={`Download ${asset.name}`} title="Download" disabled={!isWebUrl(asset.browserDownloadUrl)} onClick={() => openDownload(asset.browserDownloadUrl)}>
          <Download className="size-3.5" />
        </Button>
        <Button variant="ghost" size="icon-sm" aria-label={`Delete ${asset.name}`} title="Delete" disabled={archived} onClick={onDelete}>
          <Trash2 className="size-3.5 text-destructive" />
        </Button>
      </div>
    </div>
  );
}

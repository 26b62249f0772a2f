// The detail screen of one step: what it changed, and whether going back to before it is safe.

import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import type { EventDetail, RestoreSafety, TimelineEvent } from "@/lib/types";
import { cn } from "@/lib/utils";
import { BackHeader, SafetyBox } from "./parts";
import { commitsNote, DETAIL_SAFETY, eventKind, filesShown, fileStatusTone, plural, safetyLevel } from "./rules";

export function EventDetailScreen({
  event,
  detail,
  safety,
  loading,
  loadingPreview,
  close,
  errorBox,
  onBack,
  onPreview,
}: {
  event: TimelineEvent;
  detail: EventDetail | null;
  safety: RestoreSafety | null;
  loading: boolean;
  loadingPreview: boolean;
  close: ReactNode;
  errorBox: ReactNode;
  onBack: () => void;
  onPreview: () => void;
}) {
  return (
    <div className="flex h-full flex-col text-[12px]">
      <BackHeader title="Event Detail" onBack={onBack}>
        <Button size="sm" variant="outline" disabled={loadingPreview || loading} onClick={onPreview}>
          {loadingPreview && <Spinner />}
          Preview restore...
        </Button>
        {close}
      </BackHeader>
      {errorBox}
      <div className="min-h-0 flex-1 space-y-4 overflow-auto p-4">
        <EventDetailBody event={event} detail={detail} safety={safety} loading={loading} />
      </div>
    </div>
  );
}

function EventDetailBody({
  event,
  detail,
  safety,
  loading,
}: {
  event: TimelineEvent;
  detail: EventDetail | null;
  safety: RestoreSafety | null;
  loading: boolean;
}) {
  const kind = eventKind(event.type);
  const level = safety ? safetyLevel(safety.level) : null;
  const files = detail ? filesShown(detail.filesChanged) : null;
  return (
    <>
      <p className="text-muted-foreground">
        This is a snapshot of a single git operation. You&apos;re looking at what changed and whether it&apos;s safe to go back to the state <em>before</em> this
        happened. Clicking <strong className="text-foreground">&quot;Preview restore...&quot;</strong> will show you exactly what would happen — nothing changes until
        you explicitly confirm.
      </p>
      <div className="flex items-center gap-3 rounded-md border border-border p-3">
        <span className={cn("size-3 shrink-0 rounded-full", kind.tint)} />
        <div className="min-w-0">
          <div className="font-medium">{event.summary}</div>
          <div className="text-muted-foreground">{event.timestamp}</div>
        </div>
      </div>
      <section>
        <h3 className="mb-1 font-semibold">What happened</h3>
        <dl className="grid grid-cols-[max-content_1fr] gap-x-4 gap-y-1">
          <dt className="text-muted-foreground">Operation</dt>
          <dd>{kind.label}</dd>
          <dt className="text-muted-foreground">Before this</dt>
          <dd>
            <code className="font-mono">{event.shortBeforeHash}</code> <span className="text-muted-foreground">(where you&apos;d go back to)</span>
          </dd>
          <dt className="text-muted-foreground">After this</dt>
          <dd>
            <code className="font-mono">{event.shortAfterHash}</code> <span className="text-muted-foreground">(where it moved to)</span>
          </dd>
          {event.reflogEntries > 1 && (
            <>
              <dt className="text-muted-foreground">Sub-operations</dt>
              <dd>
                {event.reflogEntries} <span className="text-muted-foreground">(grouped into one event)</span>
              </dd>
            </>
          )}
        </dl>
      </section>
      {loading ? (
        <div className="flex items-center gap-2 text-muted-foreground">
          <Spinner /> Loading...
        </div>
      ) : (
        <>
          {safety && level && (
            <SafetyBox level={level} title={DETAIL_SAFETY[level].title} line={DETAIL_SAFETY[level].line} reasons={safety.reasons} />
          )}
          {detail && files && (
            <section className="space-y-3">
              <p>
                This operation changed: <span className="text-green-600 dark:text-green-400">+{detail.diffStats.additions}</span> lines added,{" "}
                <span className="text-red-600 dark:text-red-400">-{detail.diffStats.deletions}</span> lines removed across {plural(detail.fileCount, "file")}
              </p>
              {detail.commitsInvolved.length > 0 && (
                <div>
                  <h3 className="font-semibold">Commits in this operation ({detail.commitsInvolved.length})</h3>
                  <p className="mb-1 text-muted-foreground">{commitsNote(event.type)}</p>
                  <ul>
                    {detail.commitsInvolved.map((c) => (
                      <li key={c.hash} className="flex gap-2">
                        <code className="font-mono text-muted-foreground">{c.shortHash}</code>
                        <span className="flex-1 truncate">{c.message}</span>
                        <span className="text-muted-foreground">{c.date}</span>
                      </li>
                    ))}
                  </ul>
                </div>
              )}
              {detail.filesChanged.length > 0 && (
                <div>
                  <h3 className="font-semibold">Files changed ({detail.filesChanged.length})</h3>
                  <ul aria-label="Files changed">
                    {files.shown.map((f) => (
                      <li key={f.path} className="flex gap-2">
                        <span className={cn("w-16 shrink-0", fileStatusTone(f.status))}>{f.status}</span>
                        <span className="truncate font-mono">{f.path}</span>
                      </li>
                    ))}
                  </ul>
                  {files.more > 0 && <p className="text-muted-foreground">... and {files.more} more files</p>}
                </div>
              )}
            </section>
          )}
        </>
      )}
    </>
  );
}

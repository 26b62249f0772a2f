import { FolderX, TriangleAlert, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { repoFailureText, type RepoAbsence } from "./tabRules";

/** The status error line: "Dismiss" also drops the held status; the cross only the line. */
export function StatusErrorLine({
  message,
  onDismiss,
  onClose,
}: {
  message: string;
  onDismiss: () => void;
  onClose: () => void;
}) {
  return (
    <div
      role="alert"
      className="flex shrink-0 items-center gap-2 border-b border-destructive/30 bg-destructive/10 px-3 py-1.5 text-[12px] text-destructive"
    >
      <TriangleAlert className="size-3.5 shrink-0" />
      <span className="min-w-0 flex-1 truncate select-text" title={message}>
        {message}
      </span>
      <Button variant="ghost" size="sm" className="h-6 px-2 text-[12px]" onClick={onDismiss}>
        Dismiss
      </Button>
      <CloseButton onClick={onClose} />
    </div>
  );
}

/** The configuration or file-watcher error line. */
export function TabErrorLine({ message, onClose }: { message: string; onClose: () => void }) {
  return (
    <div
      role="alert"
      className="flex shrink-0 items-center gap-2 border-b border-amber-500/30 bg-amber-500/10 px-3 py-1.5 text-[12px] text-amber-700 dark:text-amber-400"
    >
      <TriangleAlert className="size-3.5 shrink-0" />
      <span className="min-w-0 flex-1 truncate select-text" title={message}>
        {message}
      </span>
      <CloseButton onClick={onClose} />
    </div>
  );
}

function CloseButton({ onClick }: { onClick: () => void }) {
  return (
    <Button variant="ghost" size="icon-sm" className="size-6" onClick={onClick} aria-label="Close">
      <X className="size-3.5" />
    </Button>
  );
}

/** What the tab shows instead of its content when it could never read the repository. */
export function RepoFailure({
  absence,
  message,
  path,
  leftRecent,
  onRetry,
  onCloseTab,
}: {
  absence: RepoAbsence | null;
  message: string;
  path: string;
  /** Whether the path was in the recent list and left it now: only then is that said. */
  leftRecent: boolean;
  onRetry: () => void;
  onCloseTab: () => void;
}) {
  const { title, body } = repoFailureText(absence, message, path, leftRecent);
  return (
    <div className="flex h-full items-center justify-center p-6">
      <div className="flex max-w-md flex-col items-center gap-3 text-center">
        <div className="flex size-10 items-center justify-center rounded-full bg-muted text-muted-foreground">
          <FolderX className="size-5" />
        </div>
        <h2 className="text-base font-semibold">{title}</h2>
        <p className="text-sm break-words text-muted-foreground select-text">{body}</p>
        {absence !== null && leftRecent && (
          <p className="text-xs text-muted-foreground">It was removed from the recent repositories.</p>
        )}
        <div className="mt-1 flex gap-2">
          <Button variant="outline" size="sm" onClick={onRetry}>
            Retry
          </Button>
          <Button variant="outline" size="sm" onClick={onCloseTab}>
            Close tab
          </Button>
        </div>
      </div>
    </div>
  );
}

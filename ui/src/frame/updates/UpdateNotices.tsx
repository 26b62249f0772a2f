import { CheckCircle2, Download, RotateCcw, X } from "lucide-react";
import type { ReactNode } from "react";
import { TitleStrip } from "@/components/TitleStrip";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { updateNotice, type UpdateState } from "./updateState";

interface Props {
  state: UpdateState;
  onDownloadAndInstall: () => void;
  onDismiss: () => void;
}

/**
 * The welcome screen's line about a pending update. It runs along the window's top edge, so it
 * is a title strip: room for the window buttons, and a press on it moves the window.
 */
export function UpdateBanner({ state, onDownloadAndInstall, onDismiss }: Props) {
  const notice = updateNotice(state);
  if (notice === "none") return null;
  const close = (
    <Button variant="ghost" size="icon-sm" aria-label="Dismiss update" onClick={onDismiss}>
      <X />
    </Button>
  );
  return (
    <TitleStrip
      role="status"
      aria-label="Update"
      className="relative z-20 h-9 shrink-0 justify-center gap-3 border-b border-brand/30 bg-brand/10 px-4 text-[13px]"
    >
      {notice === "installed" && (
        <span className="flex items-center gap-2 font-medium text-green-700 dark:text-green-500">
          <CheckCircle2 className="size-4" />
          Update installed — restarting...
        </span>
      )}
      {notice === "downloading" && (
        <>
          <Spinner label="Downloading" />
          <span>Downloading update v{state.version}...</span>
          <span className="h-1.5 w-[200px] max-w-[200px] overflow-hidden rounded-full bg-brand/20">
            <span
              role="progressbar"
              aria-valuenow={state.progress ?? 0}
              aria-valuemin={0}
              aria-valuemax={100}
              className="block h-full bg-brand transition-[width]"
              style={{ width: `${state.progress ?? 0}%` }}
            />
          </span>
          <span className="tabular-nums">{state.progress ?? 0}%</span>
        </>
      )}
      {notice === "error" && (
        <>
          <span className="text-red-700 dark:text-red-400">Update failed: {state.error}</span>
          <Button variant="outline" size="sm" className="h-7" onClick={onDownloadAndInstall}>
            Retry
          </Button>
          {close}
        </>
      )}
      {notice === "available" && (
        <>
          <span>
            <span className="font-medium">Korvane v{state.version}</span> is available
          </span>
          <Button variant="brand" size="sm" className="h-7" onClick={onDownloadAndInstall}>
            Update
          </Button>
          {close}
        </>
      )}
    </TitleStrip>
  );
}

/** The tab row's compact form of the same. */
export function UpdateIndicator({ state, onDownloadAndInstall, onDismiss }: Props) {
  const notice = updateNotice(state);
  if (notice === "none") return null;
  return (
    <div aria-label="Update" className="flex shrink-0 items-center gap-1 text-xs">
      {notice === "installed" && (
        <span className="flex items-center gap-1 text-green-700 dark:text-green-500">
          <CheckCircle2 className="size-3.5" />
          Restarting…
        </span>
      )}
      {notice === "downloading" && (
        <span className="flex items-center gap-1.5 text-muted-foreground">
          <Spinner label="Downloading" />
          Downloading v{state.version} ({state.progress ?? 0}%)
        </span>
      )}
      {notice === "error" && (
        <>
          <span className="max-w-[180px] truncate text-red-700 dark:text-red-400">Update failed</span>
          <IconButton label="Retry update" onClick={onDownloadAndInstall}>
            <RotateCcw />
          </IconButton>
        </>
      )}
      {notice === "available" && (
        <>
          <span className="font-medium text-brand">v{state.version} available</span>
          <IconButton label="Download and install update" onClick={onDownloadAndInstall}>
            <Download />
          </IconButton>
          <IconButton label="Dismiss update" onClick={onDismiss}>
            <X />
          </IconButton>
        </>
      )}
    </div>
  );
}

function IconButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon-sm" aria-label={label} onClick={onClick}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{label}</TooltipContent>
    </Tooltip>
  );
}

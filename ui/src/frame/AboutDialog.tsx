import { Dialog, DialogContent, DialogDescription, DialogTitle } from "@/components/ui/dialog";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import type { HealthReport } from "@/lib/types";
import logoUrl from "@/assets/korvane-logo.svg";
import { APP_VERSION } from "@/version";
import { EnvironmentCheck } from "./EnvironmentCheck";
import { aboutUpdateArea, type UpdateState } from "./updates/updateState";

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  health: { report: HealthReport | null; loading: boolean };
  update: UpdateState;
  onCheckForUpdate: () => void;
  onDownloadAndInstall: () => void;
}

/** The program, its environment check and its update controls. */
export function AboutDialog({ open, onOpenChange, health, update, onCheckForUpdate, onDownloadAndInstall }: Props) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="justify-items-center gap-3 py-8 text-center sm:max-w-[640px]">
        <DialogTitle className="sr-only">About Korvane</DialogTitle>
        <img src={logoUrl} alt="" className="size-16" draggable={false} />
        <p className="text-lg font-semibold">Korvane</p>
        <p className="font-mono text-xs text-muted-foreground">Version {APP_VERSION}</p>
        <DialogDescription>A sharp GUI for managing git repositories</DialogDescription>

        <section aria-label="Environment" className="mt-3 w-full max-w-md rounded-lg border border-border bg-muted/30 px-4 py-3">
          <EnvironmentCheck report={health.report} loading={health.loading} credentialsAt="settings" />
        </section>

        <section aria-label="Updates" className="mt-2 flex flex-col items-center gap-2 text-sm">
          <UpdateArea update={update} onCheckForUpdate={onCheckForUpdate} onDownloadAndInstall={onDownloadAndInstall} />
          {update.error && <p className="max-w-md text-xs text-red-600 dark:text-red-500">{update.error}</p>}
        </section>
      </DialogContent>
    </Dialog>
  );
}

function UpdateArea({
  update,
  onCheckForUpdate,
  onDownloadAndInstall,
}: Pick<Props, "update" | "onCheckForUpdate" | "onDownloadAndInstall">) {
  switch (aboutUpdateArea(update)) {
    case "installed":
      return <p className="font-medium text-green-600 dark:text-green-500">✓ Update installed — restarting...</p>;
    case "pending":
      return (
        <>
          <p>v{update.version} is available</p>
          <Button variant="brand" size="sm" disabled={update.downloading} onClick={onDownloadAndInstall}>
            {update.downloading ? (
              <>
                <Spinner className="text-white" label="Downloading" />
                Downloading... {update.progress ?? 0}%
              </>
            ) : (
              "Download & Install"
            )}
          </Button>
        </>
      );
    case "check":
      return (
        <>
          {update.upToDate && <p className="text-muted-foreground">You're up to date!</p>}
          <Button variant="outline" size="sm" disabled={update.checking} onClick={onCheckForUpdate}>
            {update.checking ? (
              <>
                <Spinner label="Checking" />
                Checking...
              </>
            ) : (
              "Check for Updates"
            )}
          </Button>
        </>
      );
  }
}

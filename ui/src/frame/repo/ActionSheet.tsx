import { CloudUpload, FileSearch as FileSearchIcon, HardDrive, Info, Radar, RefreshCw, Rocket, Scissors, X } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { ErrorBoundary } from "@/components/ErrorBoundary";
import { useRefreshSubscription } from "@/lib/refresh";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import type { BranchesViewHandle } from "@/views/branches/cleanup/BranchesView";
import type { RadarViewHandle } from "@/views/branches/radar/RadarView";
import type { ReleaseViewHandle } from "@/views/release/ReleaseView";
import { resetsOnBranchChange, resetsOnRefresh, type BranchSeen } from "./releaseReset";

const FileSearch = lazy(() => import("@/views/search/FileSearch").then((m) => ({ default: m.FileSearch })));
const BranchesView = lazy(() => import("@/views/branches/cleanup/BranchesView").then((m) => ({ default: m.BranchesView })));
const RadarView = lazy(() => import("@/views/branches/radar/RadarView").then((m) => ({ default: m.RadarView })));
const PushView = lazy(() => import("@/views/push/PushView").then((m) => ({ default: m.PushView })));
const ReleaseView = lazy(() => import("@/views/release/ReleaseView").then((m) => ({ default: m.ReleaseView })));
const LfsInfoPanel = lazy(() => import("@/views/lfs/LfsInfoPanel").then((m) => ({ default: m.LfsInfoPanel })));

/** The panels that slide in over a repository tab's main area; at most one at a time. */
export type SheetAction = "prune" | "radar" | "push" | "filesearch" | "lfsinfo" | "release";

/** Choosing the open sheet closes it; choosing another replaces it. */
export function toggledSheet(current: SheetAction | null, chosen: SheetAction): SheetAction | null {
  return current === chosen ? null : chosen;
}

export interface ActionSheetProps {
  action: SheetAction | null;
  onClose: () => void;
  onOpenBlame: (filePath: string, line: number, scope?: string) => void;
  /** The tab's memory that the release introduction was dismissed (it outlives this sheet). */
  releaseIntroDismissed: boolean;
  onReleaseIntroDismissedChange: (dismissed: boolean) => void;
}

/** The hosted sheets, drawn over the main area of the tab (its container is positioned). */
export function ActionSheet({ action, onClose, onOpenBlame, releaseIntroDismissed, onReleaseIntroDismissedChange }: ActionSheetProps) {
  const branches = useRef<BranchesViewHandle>(null);
  const radar = useRef<RadarViewHandle>(null);
  const [busy, setBusy] = useState(false);
  const release = useRef<ReleaseViewHandle>(null);
  const [releaseBusy, setReleaseBusy] = useState(false);
  // The release wizard keeps its state (and what a rollback needs) while its sheet is closed.
  const [releaseOpened, setReleaseOpened] = useState(false);
  if (action === "release" && !releaseOpened) setReleaseOpened(true);
  // A wizard started over is a new one: nothing of the old one's checks, preview or answers
  // stays, and its introduction shows again unless the user chose to skip it.
  const [releaseRun, setReleaseRun] = useState(0);
  const startReleaseOver = useCallback(() => {
    setReleaseRun((n) => n + 1);
    onReleaseIntroDismissedChange(false);
  }, [onReleaseIntroDismissedChange]);
  const { onInProgressChange: onReleaseInProgress, onChecksOut: onReleaseChecksOut } = useReleaseResets(
    action === "release",
    startReleaseOver,
    () => release.current?.reset(),
  );
  let frame: { title: string; icon: ReactNode; label: string; body: ReactNode; buttons?: ReactNode } | null = null;
  if (action === "prune") {
    frame = {
      title: "Branch Management",
      icon: <Scissors className="size-4" />,
      label: "BranchesView",
      body: <BranchesView ref={branches} onBusyChange={setBusy} />,
      buttons: (
        <>
          <HeaderButton label="Information" onClick={() => branches.current?.showInfo()}>
            <Info className="size-4" />
          </HeaderButton>
          <RefreshButton busy={busy} onClick={() => branches.current?.refresh()} />
        </>
      ),
    };
  } else if (action === "radar") {
    frame = {
      title: "Conflict Radar",
      icon: <Radar className="size-4" />,
      label: "RadarView",
      body: <RadarView ref={radar} onBusyChange={setBusy} />,
      buttons: <RefreshButton busy={busy} onClick={() => radar.current?.runScan()} />,
    };
  } else if (action === "filesearch") {
    frame = {
      title: "Search in Files",
      icon: <FileSearchIcon className="size-4" />,
      label: "FileSearch",
      body: <FileSearch onOpenBlame={onOpenBlame} onClose={onClose} />,
    };
  } else if (action === "push") {
    frame = { title: "Push to Remote", icon: <CloudUpload className="size-4" />, label: "PushView", body: <PushView onClose={onClose} /> };
  } else if (action === "lfsinfo") {
    frame = { title: "Git LFS", icon: <HardDrive className="size-4" />, label: "LfsInfoPanel", body: <LfsInfoPanel onClose={onClose} /> };
  }
  const releaseFrame = releaseOpened
    ? {
        title: "Release",
        icon: <Rocket className="size-4" />,
        label: "ReleaseView",
        body: (
          <ReleaseView
            key={releaseRun}
            ref={release}
            onClose={onClose}
            onBusyChange={setReleaseBusy}
            onInProgressChange={onReleaseInProgress}
            introDismissed={releaseIntroDismissed}
            onIntroDismissed={() => onReleaseIntroDismissedChange(true)}
            onChecksOut={onReleaseChecksOut}
          />
        ),
        buttons: (
          <>
            <HeaderButton label="Information" onClick={() => release.current?.showInfo()}>
              <Info className="size-4" />
            </HeaderButton>
            <RefreshButton busy={releaseBusy} onClick={() => release.current?.refresh()} />
          </>
        ),
      }
    : null;
  return (
    <>
      {frame && <SheetFrame frame={frame} onClose={onClose} />}
      {releaseFrame && <SheetFrame frame={releaseFrame} onClose={onClose} hidden={action !== "release"} />}
    </>
  );
}

/**
 * Starts an idle release wizard over when the current branch changes (introduction included)
 * and, while its sheet is open, when a fetch or a change on disk is announced. Answers the
 * wizard's reports: whether a release is in progress, and a branch it checks out itself.
 */
function useReleaseResets(sheetOpen: boolean, onBranchChange: () => void, onRefresh: () => void) {
  const { repoPath, status, protectedBranches } = useRepoTab();
  const branch: BranchSeen = status ? (status.detachedAt ? "" : status.branch) : undefined;
  const seenRef = useRef<BranchSeen>(branch);
  const inProgressRef = useRef(false);
  const ownCheckoutRef = useRef<string | null>(null);
  const latestRef = useRef({ protectedBranches, onBranchChange });
  useEffect(() => {
    latestRef.current = { protectedBranches, onBranchChange };
  });
  useEffect(() => {
    const from = seenRef.current;
    if (branch === undefined) return;
    seenRef.current = branch;
    // The wizard's own checkout (of the develop branch it made) is where it wants to be.
    if (from !== branch && ownCheckoutRef.current !== null) {
      const own = ownCheckoutRef.current === branch;
      ownCheckoutRef.current = null;
      if (own) return;
    }
    if (resetsOnBranchChange(from, branch, latestRef.current.protectedBranches, inProgressRef.current)) latestRef.current.onBranchChange();
  }, [branch]);
  useRefreshSubscription(repoPath, ["status", "sidebar-core"], (announcement) => {
    if (resetsOnRefresh(announcement.reason, sheetOpen, inProgressRef.current)) onRefresh();
  });
  const onInProgressChange = useCallback((inProgress: boolean) => {
    inProgressRef.current = inProgress;
  }, []);
  const onChecksOut = useCallback((b: string) => {
    ownCheckoutRef.current = b;
  }, []);
  return { onInProgressChange, onChecksOut };
}

function SheetFrame({
  frame,
  onClose,
  hidden = false,
}: {
  frame: { title: string; icon: ReactNode; label: string; body: ReactNode; buttons?: ReactNode };
  onClose: () => void;
  hidden?: boolean;
}) {
  return (
    <div className={hidden ? "hidden" : "contents"}>
      <div className="absolute inset-0 z-30 bg-background/40 backdrop-blur-[2px]" aria-hidden onClick={onClose} />
      <aside
        aria-label={frame.title}
        className="absolute inset-y-0 right-0 z-40 flex w-[480px] max-w-[50%] flex-col border-l border-border bg-background shadow-xl"
      >
        <header className="flex h-10 shrink-0 items-center gap-2 border-b border-border px-3">
          <span className="text-muted-foreground">{frame.icon}</span>
          <h2 className="flex-1 text-[13px] font-semibold">{frame.title}</h2>
          {frame.buttons}
          <HeaderButton label="Close" onClick={onClose}>
            <X className="size-4" />
          </HeaderButton>
        </header>
        <div className="min-h-0 flex-1">
          <ErrorBoundary label={frame.label}>
            <Suspense fallback={<div className="p-4 text-[12px] text-muted-foreground">Loading...</div>}>{frame.body}</Suspense>
          </ErrorBoundary>
        </div>
      </aside>
    </div>
  );
}

function HeaderButton({ label, onClick, disabled, children }: { label: string; onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      disabled={disabled}
      className="inline-flex size-7 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent disabled:opacity-50"
    >
      {children}
    </button>
  );
}

function RefreshButton({ busy, onClick }: { busy: boolean; onClick: () => void }) {
  return (
    <HeaderButton label="Refresh" onClick={onClick} disabled={busy}>
      <RefreshCw className={cn("size-4", busy && "animate-spin")} />
    </HeaderButton>
  );
}

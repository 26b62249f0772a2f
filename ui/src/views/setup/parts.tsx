// Pieces the set-up dialogs share: the destination block and its check, and the clone's
// progress overlay.

import { Check, Loader2, XCircle } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { checkCloneDestination, globalSetting } from "@/data/setup";
import { cn } from "@/lib/utils";
import { pickFolders } from "@/frame/pickFolders";
import {
  barPercent,
  cloneDestinationStatus,
  joinDestination,
  phaseLabel,
  progressCount,
  type CloneProgress,
  type DestinationStatus,
} from "./rules";

/**
 * Puts the user's default clone folder into the destination once per opening of a dialog; a
 * failed read leaves what is there.
 */
export function useDefaultParent(onParentChange: (dir: string) => void): void {
  const parentRef = useRef(onParentChange);
  useEffect(() => {
    parentRef.current = onParentChange;
  });
  useEffect(() => {
    let live = true;
    globalSetting("defaultCloneDirectory").then(
      (dir) => live && dir.trim() !== "" && parentRef.current(dir.trim()),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
}

/** Where a new repository or a fork goes: the user's own account or one of their organisations. */
export function OwnerSelect({
  value,
  onChange,
  login,
  orgs,
  label,
  className,
}: {
  value: string | null;
  onChange: (owner: string | null) => void;
  login: string | null;
  orgs: string[];
  label?: string;
  className?: string;
}) {
  return (
    <select
      aria-label={label}
      value={value ?? ""}
      onChange={(e) => onChange(e.target.value === "" ? null : e.target.value)}
      className={cn("rounded-md border border-input bg-background px-2 text-sm", className)}
    >
      <option value="">{login ?? "Your account"}</option>
      {orgs.map((o) => (
        <option key={o} value={o}>
          {o}
        </option>
      ))}
    </select>
  );
}

/**
 * The status of `parent`/`folder` as a clone destination, 300 ms after either changes (or
 * `recheck` does); null while a part is missing or when the check itself failed.
 */
export function useCloneDestination(parent: string, folder: string, recheck: unknown): DestinationStatus | null {
  const ready = parent.trim() !== "" && folder.trim() !== "";
  const path = joinDestination(parent, folder);
  const [answer, setAnswer] = useState<{ path: string; recheck: unknown; status: DestinationStatus | null } | null>(null);
  useEffect(() => {
    if (!ready) return;
    let live = true;
    const timer = setTimeout(() => {
      checkCloneDestination(path).then(
        (a) => live && setAnswer({ path, recheck, status: cloneDestinationStatus(a) }),
        () => live && setAnswer({ path, recheck, status: null }),
      );
    }, 300);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [ready, path, recheck]);
  if (!ready) return null;
  if (!answer || answer.path !== path || answer.recheck !== recheck) return { kind: "checking" };
  return answer.status;
}

export function Field({ label, children, hint }: { label: string; children: ReactNode; hint?: ReactNode }) {
  return (
    <label className="grid gap-1.5 text-sm">
      <span className="font-medium">{label}</span>
      {children}
      {hint}
    </label>
  );
}

interface DestinationProps {
  label: string;
  parent: string;
  onParentChange: (parent: string) => void;
  folder: string;
  onFolderChange: (folder: string) => void;
  status: DestinationStatus | null;
  /** Shown instead of the status while a cancelled clone still occupies the place. */
  note?: string | null;
}

/** A parent folder (typed or browsed) and a folder name inside it, with the check's verdict. */
export function DestinationBlock({ label, parent, onParentChange, folder, onFolderChange, status, note }: DestinationProps) {
  const border =
    status?.kind === "valid"
      ? "border-green-600 focus-visible:ring-green-600/40"
      : status?.kind === "problem"
        ? "border-red-600 focus-visible:ring-red-600/40"
        : "";
  return (
    <div className="grid gap-2">
      <div className="grid gap-1.5 text-sm">
        <span className="font-medium">{label}</span>
        <div className="flex gap-2">
          <Input
            aria-label={label}
            value={parent}
            placeholder="~/"
            onChange={(e) => onParentChange(e.target.value)}
            className="font-mono text-xs"
          />
          <Button
            variant="outline"
            onClick={async () => {
              const [chosen] = await pickFolders(label);
              if (chosen) onParentChange(chosen);
            }}
          >
            Browse
          </Button>
        </div>
      </div>
      <Field label="Folder name">
        <Input
          value={folder}
          placeholder="repository-name"
          onChange={(e) => onFolderChange(e.target.value)}
          className={cn("font-mono text-xs", border)}
        />
      </Field>
      <div aria-live="polite" className="min-h-5 text-xs">
        {note ? (
          <span className="flex items-center gap-1.5 text-muted-foreground">
            <Loader2 className="size-3.5 animate-spin" />
            {note}
          </span>
        ) : status?.kind === "valid" ? (
          <span className="flex items-center gap-1.5 text-green-600 dark:text-green-500">
            <Check className="size-3.5" />
            <span className="font-mono">{joinDestination(parent, folder)}</span>
          </span>
        ) : status?.kind === "problem" ? (
          <span className="text-red-600 dark:text-red-500">{status.message}</span>
        ) : null}
      </div>
    </div>
  );
}

interface OverlayProps {
  progress: CloneProgress;
  onCancel: () => void;
  onRetry: () => void;
}

/** Over the dialog while a clone runs, and after it failed. */
export function CloneProgressOverlay({ progress, onCancel, onRetry }: OverlayProps) {
  const failed = progress.status === "error";
  const percent = barPercent(progress.percent);
  return (
    <div
      role="status"
      aria-label={failed ? "Clone failed" : "Cloning repository"}
      className="absolute inset-0 z-10 flex flex-col items-center justify-center gap-3 rounded-lg bg-background/95 p-8 text-center"
    >
      {failed ? (
        <>
          <XCircle className="size-8 text-red-600 dark:text-red-500" />
          <p className="font-medium">Clone failed</p>
          <p className="w-full truncate text-xs text-red-600 dark:text-red-500" title={progress.error}>
            {progress.error}
          </p>
          <div className="flex gap-2">
            <Button variant="outline" onClick={onCancel}>
              Cancel
            </Button>
            <Button variant="brand" onClick={onRetry}>
              Retry
            </Button>
          </div>
        </>
      ) : (
        <>
          <Loader2 className="size-8 animate-spin text-brand" />
          <p className="font-medium">Cloning repository...</p>
          <p className="w-full truncate font-mono text-xs text-muted-foreground">{progress.url}</p>
          <div
            role="progressbar"
            aria-label="Clone progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
            className="h-1.5 w-full max-w-sm overflow-hidden rounded-full bg-muted"
          >
            <div className="h-full bg-brand transition-[width]" style={{ width: `${percent}%` }} />
          </div>
          <p className="flex w-full max-w-sm justify-between text-xs text-muted-foreground">
            <span>{phaseLabel(progress.phase)}</span>
            <span className="tabular-nums">{progressCount(progress)}</span>
          </p>
          <Button variant="outline" onClick={onCancel}>
            Cancel
          </Button>
        </>
      )}
    </div>
  );
}

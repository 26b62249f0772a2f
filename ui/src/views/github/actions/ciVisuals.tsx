// The icons and tints by which CI states are drawn, shared by the CI panel, the Actions tab and
// the pull-request views.

import { CheckCircle2, Circle, CircleHelp, Clock, OctagonX, XCircle } from "lucide-react";
import type { CiState } from "@/lib/types";
import { cn } from "@/lib/utils";
import { openUrl } from "@/lib/ipc";
import { reportError } from "@/lib/errors";
import { isWebUrl, type JobIconKind, type RunColour } from "./rules";

export const STATE_TEXT: Record<CiState, string> = {
  success: "text-green-600 dark:text-green-400",
  failure: "text-red-600 dark:text-red-400",
  pending: "text-amber-500 animate-pulse",
  neutral: "text-zinc-500",
  unknown: "text-muted-foreground/60",
};

/** A card tinted by a state: border, background, text. */
export const STATE_CARD: Record<CiState, string> = {
  success: "border-green-500/30 bg-green-500/5",
  failure: "border-red-500/30 bg-red-500/5",
  pending: "border-amber-500/30 bg-amber-500/5",
  neutral: "border-zinc-500/30 bg-zinc-500/5",
  unknown: "border-muted-foreground/20",
};

export const STATE_BADGE: Record<CiState, string> = {
  success: "bg-green-500/15 text-green-700 dark:text-green-400",
  failure: "bg-red-500/15 text-red-700 dark:text-red-400",
  pending: "bg-amber-500/15 text-amber-700 dark:text-amber-400",
  neutral: "bg-zinc-500/15 text-zinc-600 dark:text-zinc-400",
  unknown: "bg-muted text-muted-foreground",
};

export function StateIcon({ state, className }: { state: CiState; className?: string }) {
  const cls = cn("size-3.5 shrink-0", STATE_TEXT[state], className);
  const label = `CI ${state}`;
  switch (state) {
    case "success":
      return <CheckCircle2 className={cls} aria-label={label} />;
    case "failure":
      return <XCircle className={cls} aria-label={label} />;
    case "pending":
      return <Clock className={cls} aria-label={label} />;
    case "neutral":
      return <OctagonX className={cls} aria-label={label} />;
    default:
      return <CircleHelp className={cls} aria-label={label} />;
  }
}

export function JobIcon({ kind, className }: { kind: JobIconKind; className?: string }) {
  const base = cn("size-3.5 shrink-0", className);
  switch (kind) {
    case "planned":
      return <Circle className={cn(base, "text-muted-foreground/40")} aria-label="planned" />;
    case "running":
      return <Clock className={cn(base, "animate-pulse text-amber-500")} aria-label="running" />;
    case "success":
      return <CheckCircle2 className={cn(base, "text-green-600 dark:text-green-400")} aria-label="success" />;
    case "failure":
      return <XCircle className={cn(base, "text-red-600 dark:text-red-400")} aria-label="failure" />;
    case "stopped":
      return <OctagonX className={cn(base, "text-zinc-500")} aria-label="stopped" />;
    default:
      return <Clock className={cn(base, "text-zinc-500")} aria-label="other" />;
  }
}

export const RUN_BORDER: Record<RunColour, string> = {
  green: "border-l-green-500",
  red: "border-l-red-500",
  grey: "border-l-zinc-500",
  amber: "border-l-amber-500",
  light: "border-l-zinc-300 dark:border-l-zinc-600",
};

export const RUN_BADGE: Record<RunColour, string> = {
  green: "bg-green-500/15 text-green-700 dark:text-green-400",
  red: "bg-red-500/15 text-red-700 dark:text-red-400",
  grey: "bg-zinc-500/15 text-zinc-600 dark:text-zinc-400",
  amber: "bg-amber-500/15 text-amber-700 dark:text-amber-400",
  light: "bg-muted text-muted-foreground",
};

/** Opens a GitHub address in the default browser; only web addresses are handed on. */
export function openOnGithub(url: string | null | undefined): void {
  if (!isWebUrl(url)) return;
  openUrl(url).catch((e: unknown) => reportError("Could not open the link", e));
}

import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";

interface StatusLook {
  letter: string;
  label: string;
  className: string;
}

const LOOKS: Record<string, StatusLook> = {
  A: { letter: "A", label: "Added", className: "bg-green-500/15 text-green-600 dark:text-green-400" },
  D: { letter: "D", label: "Deleted", className: "bg-red-500/15 text-red-600 dark:text-red-400" },
  R: { letter: "R", label: "Renamed", className: "bg-purple-500/15 text-purple-600 dark:text-purple-400" },
  C: { letter: "C", label: "Copied", className: "bg-blue-500/15 text-blue-600 dark:text-blue-400" },
  M: { letter: "M", label: "Modified", className: "bg-amber-500/15 text-amber-600 dark:text-amber-400" },
  T: { letter: "T", label: "Type changed", className: "bg-orange-500/15 text-orange-600 dark:text-orange-400" },
  U: { letter: "!", label: "Conflict", className: "bg-rose-500/15 text-rose-600 dark:text-rose-400" },
  B: { letter: "B", label: "Broken", className: "bg-red-500/15 text-red-600 dark:text-red-400" },
  "?": { letter: "U", label: "Untracked", className: "bg-sky-500/15 text-sky-600 dark:text-sky-400" },
};

/** The look of a status letter; a missing or unknown status reads as modified. */
export function fileStatusLook(status: string | null | undefined): StatusLook {
  return (status && Object.hasOwn(LOOKS, status) ? LOOKS[status] : null) ?? LOOKS.M;
}

/** The status of a changed file as a small square letter, named by its tooltip. */
export function FileStatusBadge({ status, className }: { status?: string | null; className?: string }) {
  const look = fileStatusLook(status);
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span
          aria-label={look.label}
          className={cn(
            "inline-flex size-4 shrink-0 items-center justify-center rounded-[3px] font-mono text-[10px] font-semibold leading-none",
            look.className,
            className,
          )}
        >
          {look.letter}
        </span>
      </TooltipTrigger>
      <TooltipContent>{look.label}</TooltipContent>
    </Tooltip>
  );
}

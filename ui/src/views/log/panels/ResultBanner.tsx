import { cn } from "@/lib/utils";

export interface BannerState {
  success: boolean;
  message: string;
}

/** The outcome of an operation: green or red, one line, closed with "Dismiss". */
export function ResultBanner({ banner, onDismiss }: { banner: BannerState; onDismiss: () => void }) {
  return (
    <div
      role="status"
      data-banner={banner.success ? "success" : "failure"}
      className={cn(
        "flex shrink-0 items-center gap-2 border-t px-3 py-1 text-xs",
        banner.success
          ? "border-green-500/30 bg-green-500/10 text-green-700 dark:text-green-400"
          : "border-red-500/30 bg-red-500/10 text-red-700 dark:text-red-400",
      )}
    >
      <span className="min-w-0 flex-1 truncate" title={banner.message}>
        {banner.message}
      </span>
      <button type="button" onClick={onDismiss} className="shrink-0 rounded-sm px-1.5 py-0.5 hover:bg-black/5 dark:hover:bg-white/10">
        Dismiss
      </button>
    </div>
  );
}

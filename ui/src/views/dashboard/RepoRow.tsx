import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { openInFinder, openInTerminal } from "@/data/branches";
import { cn } from "@/lib/utils";
import { RepoRowMenu } from "./RepoRowMenu";
import { openedAgo, type KnownRepo } from "./rules";

/** A repository of the list: opens on a click, with its actions in a menu at the row's end. */
export function RepoRow({
  repo: r,
  now,
  onOpen,
  onRemove,
  onDelete,
}: {
  repo: KnownRepo;
  now: number;
  onOpen: (path: string) => void;
  onRemove: (path: string) => void;
  onDelete: (path: string) => void;
}) {
  return (
    <li className="group relative flex items-center border-b border-border last:border-b-0">
      <button
        type="button"
        onClick={() => onOpen(r.path)}
        className="flex min-w-0 flex-1 items-center gap-3 py-2 pl-3 pr-10 text-left hover:bg-accent/50"
      >
        <Tooltip>
          <TooltipTrigger asChild>
            <span
              aria-label={r.open ? "Open in tab" : "Not open"}
              className={cn("size-2 shrink-0 rounded-full", r.open ? "bg-green-500" : "bg-muted-foreground/40")}
            />
          </TooltipTrigger>
          <TooltipContent>{r.open ? "Open in tab" : "Not open"}</TooltipContent>
        </Tooltip>
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-2 text-sm font-medium">
            <span className="truncate">{r.name}</span>
            {r.open && r.summary && (
              <span className="flex items-center gap-1 font-mono text-[11px] font-normal text-muted-foreground">
                {r.summary.branch}
                <span
                  className={cn("size-1.5 rounded-full", r.summary.isClean ? "bg-green-500" : "bg-amber-500")}
                />
              </span>
            )}
          </span>
          <span className="block truncate font-mono text-[11px] text-muted-foreground">{r.path}</span>
        </span>
        <span className="shrink-0 text-[11px] text-muted-foreground">{openedAgo(r.lastOpened, now)}</span>
      </button>
      <RepoRowMenu
        name={r.name}
        onOpen={() => onOpen(r.path)}
        onFinder={() => void openInFinder(r.path).catch(() => {})}
        onTerminal={() => void openInTerminal(r.path).catch(() => {})}
        onRemove={() => onRemove(r.path)}
        onDelete={() => onDelete(r.path)}
      />
    </li>
  );
}

import { Archive, Minus, Plus, Trash2 } from "lucide-react";
import { forwardRef, memo, useEffect, useMemo, useRef, useState } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { openUrl } from "@/lib/ipc";
import { reportError } from "@/lib/errors";
import { shortcutHint } from "@/lib/shortcuts";
import type { ChangedFileRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { FileList, type FileListHandlers } from "./FileList";
import { lfsCandidates, type LfsAction } from "./lfs";
import type { ListSide } from "./selection";

const GIT_LFS_SITE = "https://git-lfs.com";

/** What a row's context menu can do to the files it names. */
export interface ListMenuActions {
  move: (files: string[], target: ListSide) => void;
  ignore: (files: string[]) => void;
  lfs: (files: string[], action: LfsAction) => void;
  discard: (files: string[]) => void;
}

/** One list as the panel draws it; the context menu is the list's own. */
export interface ListProps {
  rows: readonly ChangedFileRow[];
  /** The list's selected paths, in the order they were selected. */
  selected: readonly string[];
  /** The focused path when the focus is in this list. */
  focusPath: string | null;
  /** The row handlers both lists share, bar the context menu's. */
  handlers: Omit<FileListHandlers, "onRowContextMenu">;
  menu: ListMenuActions;
  /** A press in the list makes it the region the keys act on. */
  enterRegion: (side: ListSide) => void;
  /** A drop over this list would be taken. */
  dropping: boolean;
}

interface StagedPaneProps extends ListProps {
  stashing: boolean;
  onUnstageAll: () => void;
  onStash: () => void;
}

/** The staged list, its header counting it, with Unstage All and the stash button. */
export const StagedPane = forwardRef<HTMLDivElement, StagedPaneProps>(function StagedPane(
  { stashing, onUnstageAll, onStash, ...list },
  ref,
) {
  const count = list.rows.length;
  return (
    <div
      ref={ref}
      className={cn(
        "flex h-full flex-col",
        list.dropping && "bg-green-500/5 outline outline-2 -outline-offset-2 outline-green-500/60",
      )}
    >
      <PaneHeader title="Staged" count={count}>
        {count > 0 && (
          <>
            <HeaderButton tooltip="Move all files back to unstaged" hint="⌘⇧U" onClick={onUnstageAll} label="Unstage All">
              <Minus />
              Unstage All
            </HeaderButton>
            <HeaderButton tooltip="Stash staged files" onClick={onStash} label="Stash staged files" icon>
              {stashing ? <Spinner /> : <Archive />}
            </HeaderButton>
          </>
        )}
      </PaneHeader>
      <ListBody side="staged" {...list} />
    </div>
  );
});

interface UnstagedPaneProps extends ListProps {
  onStageAll: () => void;
  onDiscardAll: () => void;
}

/** The unstaged list, its header with Stage All and Discard, and a hint when files would suit LFS. */
export function UnstagedPane({ onStageAll, onDiscardAll, ...list }: UnstagedPaneProps) {
  const count = list.rows.length;
  const showLfsHint = list.rows.some((r) => r.suggestLfs);
  return (
    <div
      className={cn(
        "flex h-full flex-col",
        list.dropping && "bg-amber-500/5 outline outline-2 -outline-offset-2 outline-amber-500/60",
      )}
    >
      <PaneHeader title="Unstaged" count={count} alwaysCount>
        {count > 0 && (
          <>
            <HeaderButton tooltip="Stage all files for commit" hint="⌘⇧G" onClick={onStageAll} label="Stage All">
              <Plus />
              Stage All
            </HeaderButton>
            <HeaderButton
              tooltip="Discard all unstaged changes"
              onClick={onDiscardAll}
              label="Discard all unstaged changes"
              icon
              destructive
            >
              <Trash2 />
            </HeaderButton>
          </>
        )}
      </PaneHeader>
      {showLfsHint && (
        <div className="shrink-0 border-b border-border bg-amber-500/10 px-2 py-1 text-[11px] text-amber-700 dark:text-amber-400">
          Large binary files detected that may benefit from{" "}
          <a
            href={GIT_LFS_SITE}
            className="underline underline-offset-2"
            onClick={(e) => {
              e.preventDefault();
              openUrl(GIT_LFS_SITE).catch((err: unknown) => reportError("Could not open the link", err));
            }}
          >
            Git LFS
          </a>{" "}
          tracking.
        </div>
      )}
      <ListBody side="unstaged" {...list} />
    </div>
  );
}

const ListBody = memo(function ListBody({
  side,
  rows,
  selected,
  focusPath,
  handlers,
  menu,
  enterRegion,
}: ListProps & { side: ListSide }) {
  // The files a right-click picked: the selection it fell in, or the row alone.
  const [menuFiles, setMenuFiles] = useState<string[] | null>(null);
  const selectedNow = useRef(selected);
  useEffect(() => {
    selectedNow.current = selected;
  });
  const selectedSet = useMemo(() => new Set(selected), [selected]);
  const listHandlers = useMemo<FileListHandlers>(
    () => ({
      ...handlers,
      onRowContextMenu(_side, path) {
        const current = selectedNow.current;
        setMenuFiles(current.length > 1 && current.includes(path) ? [...current] : [path]);
      },
    }),
    [handlers],
  );

  return (
    <ContextMenu onOpenChange={(open) => !open && setMenuFiles(null)}>
      <ContextMenuTrigger asChild>
        <div
          className="min-h-0 flex-1"
          onMouseDown={() => enterRegion(side)}
          onContextMenuCapture={() => setMenuFiles(null)}
          onContextMenu={(e) => {
            // Only rows have a menu; the empty area under them has none.
            if (!(e.target as Element).closest?.("[data-path]")) e.preventDefault();
          }}
        >
          <FileList
            side={side}
            rows={rows}
            selected={selectedSet}
            focusPath={focusPath}
            emptyText={side === "staged" ? "No staged files" : "No unstaged files"}
            handlers={listHandlers}
          />
        </div>
      </ContextMenuTrigger>
      <ContextMenuContent>{menuFiles && <ListMenu side={side} files={menuFiles} rows={rows} menu={menu} />}</ContextMenuContent>
    </ContextMenu>
  );
});

function ListMenu({ side, files, rows, menu }: { side: ListSide; files: string[]; rows: readonly ChangedFileRow[]; menu: ListMenuActions }) {
  const n = files.length;
  const suffix = n > 1 ? ` ${n} files` : "";
  if (side === "staged") {
    return <ContextMenuItem onSelect={() => menu.move(files, "unstaged")}>Unstage{suffix}</ContextMenuItem>;
  }
  const picked = rows.filter((r) => files.includes(r.file));
  return (
    <>
      <ContextMenuItem onSelect={() => menu.move(files, "staged")}>Stage{suffix}</ContextMenuItem>
      <ContextMenuItem onSelect={() => menu.ignore(files)}>Ignore</ContextMenuItem>
      {lfsCandidates(picked, "track").length > 0 && (
        <ContextMenuItem onSelect={() => menu.lfs(files, "track")}>Track with LFS</ContextMenuItem>
      )}
      {lfsCandidates(picked, "untrack").length > 0 && (
        <ContextMenuItem onSelect={() => menu.lfs(files, "untrack")}>Untrack from LFS</ContextMenuItem>
      )}
      <ContextMenuSeparator />
      <ContextMenuItem destructive onSelect={() => menu.discard(files)}>
        {n > 1 ? `Discard${suffix}` : "Discard Changes"}
      </ContextMenuItem>
    </>
  );
}

interface PaneHeaderProps {
  title: string;
  count: number;
  /** Show the count badge for an empty list too. */
  alwaysCount?: boolean;
  children?: React.ReactNode;
}

function PaneHeader({ title, count, alwaysCount, children }: PaneHeaderProps) {
  return (
    <div className="flex h-8 shrink-0 items-center gap-1.5 border-b border-border px-2">
      <span className="text-xs font-semibold">{title}</span>
      {(count > 0 || alwaysCount) && <Badge>{count}</Badge>}
      <div className="ml-auto flex items-center gap-1">{children}</div>
    </div>
  );
}

interface HeaderButtonProps {
  tooltip: string;
  hint?: string;
  label: string;
  onClick: () => void;
  icon?: boolean;
  destructive?: boolean;
  children: React.ReactNode;
}

function HeaderButton({ tooltip, hint, label, onClick, icon, destructive, children }: HeaderButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          variant="ghost"
          size={icon ? "icon-sm" : "sm"}
          aria-label={label}
          className={cn("h-6 gap-1 px-1.5 text-[11px] [&_svg]:size-3.5", icon && "w-6", destructive && "text-destructive")}
          onClick={onClick}
        >
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>
        {tooltip}
        {hint && <span className="ml-2 text-muted-foreground">{shortcutHint(hint)}</span>}
      </TooltipContent>
    </Tooltip>
  );
}

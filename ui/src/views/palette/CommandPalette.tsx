import { Command } from "cmdk";
import { FileText, GitBranch, GitCommitHorizontal, Search } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { Dialog, DialogContent, DialogTitle } from "@/components/ui/dialog";
import { Spinner } from "@/components/ui/spinner";
import { checkoutBranch, readCommitLog, readTrackedFiles } from "@/data/log";
import { notifySuccess, repoNameOf, reportError, uiLog } from "@/lib/errors";
import { emit } from "@/lib/ipc";
import {
  actionSearchText,
  branchSearchText,
  COMMIT_LOG_COUNT,
  COMMIT_ROW_LIMIT,
  commitSearchText,
  FILE_ROW_LIMIT,
  fileSearchText,
  rankGroups,
  readSwitchableBranches,
  type PaletteGroup,
} from "@/lib/palette";
import { announceMutation } from "@/lib/refresh";
import { isMacPlatform } from "@/lib/shortcuts";
import type { BranchRow, CommitRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import type { PaletteAction } from "./actions";

export interface CommandPaletteProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  repoPath: string;
  actions: readonly PaletteAction[];
  /** The branch the tab's status names (null when it names none). */
  currentBranch: string | null;
  onSelectCommit: (hash: string) => void;
  onOpenBlame: (path: string, line: number) => void;
  patchStatus: (fields: { branch: string }) => void;
  /** Where branch rows come from; by default the sidebar's stored branch list. */
  readBranches?: (repoPath: string, currentBranch: string | null) => BranchRow[];
}

type Row =
  | { kind: "action"; value: string; text: string; action: PaletteAction }
  | { kind: "branch"; value: string; text: string; branch: BranchRow }
  | { kind: "commit"; value: string; text: string; commit: CommitRow }
  | { kind: "file"; value: string; text: string; path: string };

const GROUP_HEADINGS: Record<Row["kind"], string> = {
  action: "Actions",
  branch: "Switch Branch",
  commit: "Recent Commits",
  file: "Files",
};

/**
 * The command palette of a repository tab: the tab's actions, local branches to switch to,
 * recent commits and, once something is typed, tracked files. Its rows are ranked here
 * rather than by the list component, so that clearing the query restores the natural order.
 */
export function CommandPalette(props: CommandPaletteProps) {
  const { open, onOpenChange, repoPath, currentBranch, patchStatus } = props;
  // The tracked files of the repository they were last loaded for, kept between openings.
  const filesCache = useRef<{ repoPath: string; paths: string[] } | null>(null);
  const [switching, setSwitching] = useState<string | null>(null);
  const switchingRef = useRef(false);

  const switchBranch = useCallback(
    async (branch: string) => {
      if (switchingRef.current) return;
      switchingRef.current = true;
      setSwitching(branch);
      const previous = currentBranch;
      const patchBranch = (name: string, current: boolean) => {
        emit("branch-patch", { branch: name, current }).catch(() => {});
      };
      patchStatus({ branch });
      if (previous !== null) patchBranch(previous, false);
      patchBranch(branch, true);
      const started = performance.now();
      try {
        await checkoutBranch(repoPath, branch);
        uiLog("git", "Branch checked out (palette)", {
          repo: repoNameOf(repoPath),
          branch,
          ms: Math.round(performance.now() - started),
        });
        void announceMutation(repoPath);
        notifySuccess("Switched branch", branch);
      } catch (error) {
        if (previous !== null) {
          patchStatus({ branch: previous });
          patchBranch(previous, true);
        }
        patchBranch(branch, false);
        reportError("Checkout failed", error, { repoName: repoNameOf(repoPath) });
      } finally {
        switchingRef.current = false;
        setSwitching(null);
      }
    },
    [repoPath, currentBranch, patchStatus],
  );

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        hideClose
        aria-describedby={undefined}
        className={cn(
          "top-[20%] w-[640px] max-w-[90vw] translate-y-0 gap-0 overflow-hidden p-0 sm:max-w-[90vw]",
          "animate-[korvane-pop-in_120ms_ease-out]",
        )}
      >
        <DialogTitle className="sr-only">Command Palette</DialogTitle>
        {/* Mounted per opening: each opening starts with an empty query and loads afresh. */}
        <PaletteBody {...props} filesCache={filesCache} switching={switching} onSwitchBranch={switchBranch} />
      </DialogContent>
    </Dialog>
  );
}

interface BodyProps extends CommandPaletteProps {
  filesCache: { current: { repoPath: string; paths: string[] } | null };
  switching: string | null;
  onSwitchBranch: (branch: string) => void;
}

function PaletteBody({
  onOpenChange,
  repoPath,
  actions,
  currentBranch,
  onSelectCommit,
  onOpenBlame,
  readBranches = readSwitchableBranches,
  filesCache,
  switching,
  onSwitchBranch,
}: BodyProps) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState("");
  const [branches] = useState(() => readBranches(repoPath, currentBranch));
  const [commits, setCommits] = useState<CommitRow[]>([]);
  const [files, setFiles] = useState<string[] | null>(() =>
    filesCache.current?.repoPath === repoPath ? filesCache.current.paths : null,
  );
  const listRef = useRef<HTMLDivElement>(null);
  const jumped = useRef(false);

  useEffect(() => {
    let open = true;
    readCommitLog(repoPath, COMMIT_LOG_COUNT).then(
      (page) => {
        if (open) setCommits(Array.isArray(page?.commits) ? page.commits.slice(0, COMMIT_ROW_LIMIT) : []);
      },
      () => {
        if (open) setCommits([]);
      },
    );
    if (filesCache.current?.repoPath !== repoPath) {
      readTrackedFiles(repoPath)
        .then(
          (paths) => (Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : []),
          () => [] as string[],
        )
        .then((paths) => {
          // An answer for a palette that has closed again is dropped, not kept.
          if (!open) return;
          filesCache.current = { repoPath, paths };
          setFiles(paths);
        });
    }
    return () => {
      open = false;
    };
  }, [repoPath, filesCache]);

  const groups = useMemo(() => {
    const all: PaletteGroup<Row>[] = [
      {
        id: "action",
        rows: actions.map((action) => ({
          kind: "action",
          value: `action:${action.id}`,
          text: actionSearchText(action.label, action.keywords),
          action,
        })),
      },
      {
        id: "branch",
        rows: branches.map((branch) => ({
          kind: "branch",
          value: `branch:${encodeURIComponent(branch.name)}`,
          text: branchSearchText(branch),
          branch,
        })),
      },
      {
        id: "commit",
        rows: commits.map((commit) => ({
          kind: "commit",
          value: `commit:${commit.hash}`,
          text: commitSearchText(commit),
          commit,
        })),
      },
    ];
    if (query !== "" && files) {
      all.push({
        id: "file",
        rows: files.slice(0, FILE_ROW_LIMIT).map((path) => ({
          kind: "file",
          value: `file:${encodeURIComponent(path)}`,
          text: fileSearchText(path),
          path,
        })),
      });
    }
    return all;
  }, [actions, branches, commits, files, query]);

  const ranked = useMemo(() => rankGroups(groups, query, (row) => row.text), [groups, query]);
  const filesLoading = query !== "" && files === null;
  const rowCount = ranked.reduce((n, g) => n + g.rows.length, 0);

  const run = (row: Row) => {
    onOpenChange(false);
    switch (row.kind) {
      case "action":
        row.action.handler();
        break;
      case "commit":
        onSelectCommit(row.commit.hash);
        break;
      case "file":
        onOpenBlame(row.path, 1);
        break;
      case "branch":
        onSwitchBranch(row.branch.name);
        break;
    }
  };

  // The list itself jumps to the ends with Meta and an arrow; elsewhere the command key is
  // Control, which it does not know.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (isMacPlatform() || !event.ctrlKey || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
    event.preventDefault();
    const selectable = ranked.flatMap((g) =>
      g.rows.filter((r) => !(r.kind === "branch" && switching !== null)).map((r) => r.value),
    );
    const target = event.key === "ArrowDown" ? selectable.at(-1) : selectable[0];
    if (target !== undefined) {
      jumped.current = true;
      setSelected(target);
    }
  };

  useEffect(() => {
    if (!jumped.current) return;
    jumped.current = false;
    listRef.current?.querySelector('[cmdk-item][aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);

  return (
    <Command
      label="Command Palette"
      shouldFilter={false}
      value={selected}
      onValueChange={setSelected}
      onKeyDown={onKeyDown}
      className="flex flex-col"
    >
      <div className="flex items-center gap-2 border-b border-border px-3">
        <Search className="size-4 shrink-0 text-muted-foreground" aria-hidden />
        <Command.Input
          value={query}
          onValueChange={setQuery}
          placeholder="Type a command or search..."
          className="h-11 flex-1 bg-transparent text-sm outline-none placeholder:text-muted-foreground"
        />
        <kbd className="rounded border border-border px-1.5 py-0.5 text-[10px] text-muted-foreground">ESC</kbd>
      </div>
      <Command.List ref={listRef} className="max-h-[min(400px,60vh)] overflow-y-auto p-1">
        {rowCount === 0 && !filesLoading && (
          <div className="py-6 text-center text-sm text-muted-foreground">No results found</div>
        )}
        {ranked.map((group) => (
          <Command.Group key={group.id} heading={GROUP_HEADINGS[group.rows[0].kind]} className={groupClass}>
            {group.rows.map((row) => (
              <PaletteRow key={row.value} row={row} switching={switching} onRun={run} />
            ))}
          </Command.Group>
        ))}
        {filesLoading && (
          <Command.Group heading="Files (loading...)" className={groupClass}>
            <div className="flex items-center gap-2 px-2 py-1.5 text-[13px] text-muted-foreground">
              <Spinner label="Loading file list" />
              Loading file list...
            </div>
          </Command.Group>
        )}
      </Command.List>
    </Command>
  );
}

const groupClass =
  "[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:pt-2 [&_[cmdk-group-heading]]:text-[11px] [&_[cmdk-group-heading]]:font-medium [&_[cmdk-group-heading]]:text-muted-foreground";

const itemClass =
  "flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1.5 text-[13px] outline-none data-[disabled=true]:pointer-events-none data-[disabled=true]:opacity-50 data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground [&_svg]:size-3.5 [&_svg]:shrink-0";

function PaletteRow({
  row,
  switching,
  onRun,
}: {
  row: Row;
  switching: string | null;
  onRun: (row: Row) => void;
}) {
  const disabled = row.kind === "branch" && switching !== null;
  return (
    <Command.Item value={row.value} disabled={disabled} onSelect={() => onRun(row)} className={itemClass}>
      <RowContent row={row} switching={switching} />
    </Command.Item>
  );
}

function RowContent({ row, switching }: { row: Row; switching: string | null }) {
  switch (row.kind) {
    case "action": {
      const Icon = row.action.icon;
      return (
        <>
          <Icon aria-hidden />
          <span className="truncate">{row.action.label}</span>
          {row.action.shortcut && (
            <kbd className="ml-auto pl-4 text-[11px] tracking-wide text-muted-foreground">{row.action.shortcut}</kbd>
          )}
        </>
      );
    }
    case "branch": {
      const { name, hasRemote, trackingRemote, remoteBranch } = row.branch;
      return (
        <>
          {switching === name ? <Spinner label="Switching" /> : <GitBranch aria-hidden />}
          <span className="truncate">{name}</span>
          {hasRemote && trackingRemote && remoteBranch && (
            <span className="ml-auto truncate pl-4 text-[11px] text-muted-foreground">
              {trackingRemote}/{remoteBranch}
            </span>
          )}
        </>
      );
    }
    case "commit":
      return (
        <>
          <GitCommitHorizontal aria-hidden />
          <span className="font-mono text-[11px] text-muted-foreground">{row.commit.shortHash}</span>
          <span className="min-w-0 flex-1 truncate">{row.commit.message}</span>
          <span className="shrink-0 pl-2 text-[11px] text-muted-foreground">{row.commit.author}</span>
        </>
      );
    case "file":
      return (
        <>
          <FileText aria-hidden />
          <span className="truncate">{row.path}</span>
        </>
      );
  }
}

import {
  AlertTriangle,
  ArrowDown,
  ArrowDownToLine,
  ArrowUp,
  ArrowUpFromLine,
  Check,
  Clock,
  Command,
  FileSearch,
  GitFork,
  GitPullRequest,
  GitMerge,
  History,
  Layers3,
  Moon,
  Pencil,
  RefreshCw,
  Rocket,
  Scissors,
  Settings,
  Shield,
  ShieldAlert,
  Sun,
  Radar,
  Upload,
  Archive,
  GitCommitHorizontal,
  Unlink,
  CloudOff,
  MoreHorizontal,
} from "lucide-react";
import { createContext, Fragment, useContext, type MouseEvent, type ReactNode } from "react";
import { titleStripAction } from "@/components/TitleStrip";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuShortcut,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/components/ui/tooltip";
import { emit, startWindowDrag, toggleWindowMaximize } from "@/lib/ipc";
import { shortcutHint } from "@/lib/shortcuts";
import { cn } from "@/lib/utils";
import { useTheme } from "@/frame/theme";
import { NotificationBell } from "@/views/notifications/NotificationBell";
import { useRepoTab } from "@/state/repoTab";
import { BranchSwitcherSlot } from "./BranchSwitcherSlot";
import { PushRefusedDialog } from "@/views/branches";
import { fetchAgo, fetchApplies, fetchFreshness, needsUpstream, opChipLabel, opChipTooltip, plural, visibleChips, type ChipId } from "./model";
import { CHIP, LfsChip, LfsMissingChip, LfsSetupChip, ShallowChip } from "./Popovers";
import { StashAndPullSlot } from "./StashAndPullSlot";
import type { CollapsibleId } from "./overflow";
import { useNow } from "./useNow";
import { useToolbarOverflow } from "./useToolbarOverflow";
import { useToolbarSync } from "./useToolbarSync";

/** The main views the toolbar toggles; "log" is where each returns to. */
export type ToolbarView = "log" | "timemachine" | "stack" | "github" | "settings";

export interface ToolbarProps {
  mainView: ToolbarView;
  onToggleView: (view: Exclude<ToolbarView, "log">) => void;
  /** Opens or closes the tab's command palette. */
  onTogglePalette?: () => void;
  /** The open action sheet, and choosing one (choosing the open one closes it). */
  activeSheet?: ToolbarSheet | null;
  onToggleSheet?: (sheet: ToolbarSheet) => void;
}

/** The action sheets the toolbar chooses. */
export type ToolbarSheet = "prune" | "radar" | "push" | "filesearch" | "lfsinfo" | "release";

const noop = () => {};

/** The strip at the top of a repository tab: where the repository stands, and what to do about it. */
export function Toolbar({ mainView, onToggleView, onTogglePalette, activeSheet = null, onToggleSheet }: ToolbarProps) {
  const { status, protectedBranches } = useRepoTab();
  const sync = useToolbarSync();
  const { theme, toggleTheme } = useTheme();
  const now = useNow();

  const onMouseDown = (e: MouseEvent<HTMLDivElement>) => {
    const action = titleStripAction(e.button, e.detail, e.target as Element);
    if (action === "drag") startWindowDrag();
    else if (action === "toggle-maximize") toggleWindowMaximize();
  };

  const chips: ChipId[] = status ? visibleChips({ status, protectedBranches, remoteUnreachable: sync.remoteUnreachable }) : [];
  const freshness = fetchFreshness(status?.lastFetchAt, now);
  // Without an upstream a push creates one (as the branch header's card does); a pull has
  // nothing to come from until then.
  const noUpstream = status ? needsUpstream(status) : false;
  const noRemote = status ? !fetchApplies(status) : false;

  // The view buttons in their toolbar order; the narrower the toolbar, the more of them sit in
  // its "…" menu (overflow.ts), so that nothing else has to clip.
  const sheetAction = (id: CollapsibleId, sheet: ToolbarSheet, label: string, hint: string, icon: ReactNode): ViewAction => ({
    id,
    label,
    hint: shortcutHint(hint),
    active: activeSheet === sheet,
    disabled: !onToggleSheet,
    onClick: () => onToggleSheet?.(sheet),
    icon,
  });
  const viewAction = (id: CollapsibleId, view: Exclude<ToolbarView, "log">, label: string, hint: string, icon: ReactNode): ViewAction => ({
    id,
    label,
    hint: shortcutHint(hint),
    active: mainView === view,
    onClick: () => onToggleView(view),
    icon,
  });
  const actions: ViewAction[] = [
    ...(onTogglePalette
      ? [{ id: "palette", label: "Command Palette", hint: shortcutHint("⌘K"), onClick: onTogglePalette, icon: <Command /> } as const]
      : []),
    viewAction("github", "github", "GitHub", "⌘G", <GitPullRequest />),
    sheetAction("prune", "prune", "Prune Branches", "⌘B", <Scissors />),
    sheetAction("release", "release", "Release", "⌘E", <Rocket />),
    sheetAction("radar", "radar", "Conflict Radar", "⌘D", <Radar />),
    sheetAction("filesearch", "filesearch", "Search in Files", "⌥⇧F", <FileSearch />),
    viewAction("timemachine", "timemachine", "Time Machine", "⌘⇧T", <History />),
    viewAction("stack", "stack", "Stacked PRs", "⌘⇧S", <Layers3 />),
    sheetAction("push", "push", "Push to Remote...", "⌘⇧P", <Upload />),
    viewAction("settings", "settings", "Settings", "⌘,", <Settings />),
    {
      id: "theme",
      label: theme === "dark" ? "Light mode" : "Dark mode",
      onClick: toggleTheme,
      icon: theme === "dark" ? <Sun /> : <Moon />,
    },
  ];
  const { barRef, centreRef, rightRef, hidden, compact, squeeze } = useToolbarOverflow(
    actions.map((a) => a.id),
    // What changes the width of the parts that stay.
    [chips.join(), status?.branch, status?.detachedAt, status?.unborn, status?.conflictCount, freshness, status?.hasRemote].join("|"),
  );
  const shownActions = actions.filter((a) => !hidden.has(a.id));
  const menuActions = actions.filter((a) => hidden.has(a.id));

  return (
    <TooltipProvider delayDuration={300}>
      <CompactChips.Provider value={compact}>
        <div
          role="toolbar"
          aria-label="Repository toolbar"
          onMouseDown={onMouseDown}
          ref={barRef}
          className="flex h-10 shrink-0 items-center gap-2 overflow-hidden border-b border-border bg-background px-3"
        >
          <div ref={centreRef} className="flex min-w-0 flex-1 items-center justify-center gap-1.5">
            {status && (
              <div
                className={cn("flex items-center gap-1", squeeze ? "min-w-0 overflow-hidden" : "shrink-0")}
                aria-label="Repository state"
              >
                {chips.map((chip) => (
                  <StateChip
                    key={chip}
                    id={chip}
                    fetching={sync.fetching}
                    onFetch={() => void sync.fetchNow()}
                    onOpenLfsDetails={
                      onToggleSheet &&
                      (() => {
                        // "View details" opens the panel; it never closes one already open.
                        if (activeSheet !== "lfsinfo") onToggleSheet("lfsinfo");
                      })
                    }
                  />
                ))}
              </div>
            )}
            <div className={cn("flex max-w-64", squeeze ? "min-w-16" : "shrink-0")}>
              <BranchSwitcherSlot />
            </div>
            <div className="flex shrink-0 items-center gap-0.5">
              <IconButton
                label="Pull"
                hint={shortcutHint("⌘L")}
                onClick={() => void sync.quickPull()}
                disabled={sync.pulling || (status?.behindCount ?? 0) === 0}
                reason={noUpstream ? "This branch has no remote tracking branch." : undefined}
              >
                {sync.pulling ? <Spinner className="size-4" label="Pulling" /> : <ArrowDownToLine />}
              </IconButton>
              <IconButton
                label="Push"
                hint={shortcutHint("⌘P")}
                onClick={() => void sync.quickPush()}
                disabled={sync.pushing || ((status?.aheadCount ?? 0) === 0 && !noUpstream)}
              >
                {sync.pushing ? <Spinner className="size-4" label="Pushing" /> : <ArrowUpFromLine />}
              </IconButton>
              <IconButton
                label="Fetch"
                hint={shortcutHint("⌘⇧F")}
                onClick={() => void sync.fetchNow()}
                disabled={sync.fetching || noRemote}
                reason={noRemote ? "No remote configured" : undefined}
              >
                {sync.fetching ? <Spinner className="size-4" label="Fetching" /> : <RefreshCw />}
              </IconButton>
              {status && fetchApplies(status) && (
                <LastFetch
                  freshness={freshness}
                  text={status.lastFetchAt !== null ? fetchAgo(status.lastFetchAt, now) : ""}
                  fetching={sync.fetching}
                  onFetch={() => void sync.fetchNow()}
                />
              )}
              <Divider />
              <IconButton
                label="Stash changes"
                hint={shortcutHint("⌘⇧H")}
                onClick={sync.stashNow}
                disabled={sync.stashing || (status?.isClean ?? true)}
              >
                {sync.stashing ? <Spinner className="size-4" label="Stashing" /> : <Archive />}
              </IconButton>
              <IconButton
                label="Commit"
                name="Toggle commit bar"
                hint={shortcutHint("⌘⇧C")}
                onClick={() => void emit("toggle-commit-bar").catch(noop)}
              >
                <GitCommitHorizontal />
              </IconButton>
            </div>
          </div>
          <div ref={rightRef} className="flex shrink-0 items-center gap-0.5">
            <NotificationBell />
            {shownActions.map((action) => (
              <Fragment key={action.id}>
                {/* The theme switch is the first to go, and the menu button takes its place. */}
                {action.id === "theme" && <Divider />}
                <IconButton
                  collapsible
                  label={action.label}
                  hint={action.hint}
                  active={action.active}
                  disabled={action.disabled}
                  onClick={action.onClick}
                >
                  {action.icon}
                </IconButton>
              </Fragment>
            ))}
            {menuActions.length > 0 && (
              <>
                <Divider />
                <OverflowMenu actions={menuActions} />
              </>
            )}
          </div>
        </div>
      </CompactChips.Provider>
      <StashAndPullSlot
        pending={sync.stashAndPull}
        onConfirm={sync.confirmStashAndPull}
        onCancel={sync.cancelStashAndPull}
      />
      <PushRefusedDialog
        refusal={sync.refusal}
        onPull={sync.pullAfterRefusal}
        onLeasePush={sync.leasePush}
        onCancel={sync.cancelRefusal}
      />
    </TooltipProvider>
  );
}

function Divider() {
  return <div className="mx-1 h-5 w-px bg-border" aria-hidden />;
}

interface ViewAction {
  id: CollapsibleId;
  label: string;
  hint?: string;
  active?: boolean;
  disabled?: boolean;
  onClick: () => void;
  icon: ReactNode;
}

/** The view buttons that do not fit, as a menu behind one button. */
function OverflowMenu({ actions }: { actions: ViewAction[] }) {
  return (
    <DropdownMenu>
      <Tooltip>
        <TooltipTrigger asChild>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon-sm" aria-label="More actions" data-overflow-menu>
              <MoreHorizontal />
            </Button>
          </DropdownMenuTrigger>
        </TooltipTrigger>
        <TooltipContent side="bottom">More actions</TooltipContent>
      </Tooltip>
      <DropdownMenuContent align="end" className="min-w-52">
        {actions.map((action) => (
          <DropdownMenuItem
            key={action.id}
            disabled={action.disabled}
            onSelect={action.onClick}
            aria-checked={action.active === undefined ? undefined : action.active}
            className={cn("[&_svg]:size-4", action.active && "text-brand")}
          >
            {action.icon}
            <span className="flex-1">{action.label}</span>
            {action.active && <Check className="size-3.5" aria-hidden />}
            {action.hint && <DropdownMenuShortcut>{action.hint}</DropdownMenuShortcut>}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function IconButton({
  label,
  name,
  hint,
  onClick,
  disabled,
  active,
  reason,
  collapsible,
  children,
}: {
  /** One of the view buttons the overflow menu may take in (measured for its width). */
  collapsible?: boolean;
  label: string;
  /** Why the button is disabled, when that is not plain from the state chips. */
  reason?: string;
  /** The accessible name, when the tooltip alone would be ambiguous on the page. */
  name?: string;
  hint?: string;
  onClick?: () => void;
  disabled?: boolean;
  active?: boolean;
  children: ReactNode;
}) {
  const button = (
    <Button
      variant="ghost"
      size="icon-sm"
      onClick={onClick}
      disabled={disabled}
      aria-label={name ?? label}
      aria-pressed={active === undefined ? undefined : active}
      data-collapsible={collapsible ? "" : undefined}
      className={cn(active && "bg-accent text-brand")}
    >
      {children}
    </Button>
  );
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        {/* A disabled button takes no pointer events; the wrapper keeps its tooltip. */}
        {disabled ? <span className="inline-flex">{button}</span> : button}
      </TooltipTrigger>
      <TooltipContent side="bottom">
        {label}
        {hint && <span className="ml-2 text-muted-foreground">{hint}</span>}
        {disabled && reason && <div className="text-muted-foreground">{reason}</div>}
      </TooltipContent>
    </Tooltip>
  );
}

function LastFetch({
  freshness,
  text,
  fetching,
  onFetch,
}: {
  freshness: "unknown" | "stale" | "fresh";
  text: string;
  fetching: boolean;
  onFetch: () => void;
}) {
  if (freshness === "fresh") {
    return (
      <span className="flex shrink-0 items-center gap-1 whitespace-nowrap px-1 text-[11px] text-muted-foreground tabular-nums">
        <Clock className="size-3" />
        <ChipText>{text}</ChipText>
      </span>
    );
  }
  const label = freshness === "stale" ? `${text} — fetch now` : "Never fetched";
  const tip =
    freshness === "stale" ? "Remote data is stale. Click to fetch." : "No remote data available. Click to fetch.";
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          onClick={onFetch}
          disabled={fetching}
          className="flex h-6 shrink-0 items-center gap-1 whitespace-nowrap rounded px-1.5 text-[11px] font-medium text-amber-600 hover:bg-amber-500/10 disabled:opacity-50 dark:text-amber-400"
        >
          <Clock className="size-3" />
          <ChipText>{label}</ChipText>
        </button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{tip}</TooltipContent>
    </Tooltip>
  );
}

/** Narrow toolbars show the state chips and the fetch time as icons alone. */
const CompactChips = createContext(false);

/** A chip's words: kept for screen readers, dropped from view in a narrow toolbar (measured there). */
function ChipText({ children }: { children: ReactNode }) {
  const compact = useContext(CompactChips);
  return (
    <span data-compact-text="" className={compact ? "sr-only" : "whitespace-nowrap"}>
      {children}
    </span>
  );
}

function ChipTip({ tip, children }: { tip: ReactNode; children: ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent side="bottom" className="max-w-72">
        {tip}
      </TooltipContent>
    </Tooltip>
  );
}

const TONE = {
  muted: "border-border bg-muted/40 text-muted-foreground",
  green: "border-emerald-500/30 bg-emerald-500/10 text-emerald-600 dark:text-emerald-400",
  amber: "border-amber-500/40 bg-amber-500/10 text-amber-600 dark:text-amber-400",
  red: "border-red-500/40 bg-red-500/10 text-red-600 dark:text-red-400",
  blue: "border-sky-500/30 bg-sky-500/10 text-sky-600 dark:text-sky-400",
  violet: "border-violet-500/30 bg-violet-500/10 text-violet-600 dark:text-violet-400",
} as const;

function Chip({ tone, icon, children, label }: { tone: keyof typeof TONE; icon?: ReactNode; children?: ReactNode; label?: string }) {
  return (
    <span tabIndex={0} data-no-drag aria-label={label} className={cn(CHIP, TONE[tone])}>
      {icon}
      {children}
    </span>
  );
}

function StateChip({
  id,
  fetching,
  onFetch,
  onOpenLfsDetails,
}: {
  id: ChipId;
  fetching: boolean;
  onFetch: () => void;
  onOpenLfsDetails?: () => void;
}) {
  const { status } = useRepoTab();
  if (!status) return null;
  switch (id) {
    case "clean":
      return (
        <ChipTip tip="Working tree clean">
          <Chip tone="green" icon={<Check className="size-3" />} label="Working tree clean" />
        </ChipTip>
      );
    case "dirty":
      return (
        <ChipTip tip="Uncommitted changes">
          <Chip tone="amber" icon={<Pencil className="size-3" />} label="Uncommitted changes" />
        </ChipTip>
      );
    case "protected":
      return (
        <ChipTip tip="Protected branch">
          <Chip tone="blue" icon={<Shield className="size-3" />} label="Protected branch" />
        </ChipTip>
      );
    case "worktree":
      return (
        <ChipTip tip="Linked worktree">
          <Chip tone="violet" icon={<GitFork className="size-3" />}>
            <ChipText>Linked worktree</ChipText>
          </Chip>
        </ChipTip>
      );
    case "shallow":
      return <ShallowChip />;
    case "lfs":
      return <LfsChip onOpenDetails={onOpenLfsDetails} />;
    case "lfs-setup":
      return <LfsSetupChip />;
    case "lfs-missing":
      return <LfsMissingChip />;
    case "ahead":
      return (
        <ChipTip tip={`${status.aheadCount} ahead`}>
          <Chip tone="muted" icon={<ArrowUp className="size-3" />} label={`${status.aheadCount} ahead`}>
            {status.aheadCount}
          </Chip>
        </ChipTip>
      );
    case "behind":
      return (
        <ChipTip tip={`${status.behindCount} behind`}>
          <Chip tone="muted" icon={<ArrowDown className="size-3" />} label={`${status.behindCount} behind`}>
            {status.behindCount}
          </Chip>
        </ChipTip>
      );
    case "unreachable":
      return (
        <ChipTip tip="Last fetch failed — remote may be offline or unreachable. Click to retry.">
          <button type="button" className={cn(CHIP, TONE.red)} onClick={onFetch} disabled={fetching}>
            <CloudOff className="size-3" />
            <ChipText>Remote unreachable</ChipText>
          </button>
        </ChipTip>
      );
    case "no-upstream":
      return (
        <ChipTip tip="This branch has no remote tracking branch. Push will fail until upstream is set.">
          <Chip tone="amber" icon={<Unlink className="size-3" />}>
            <ChipText>No upstream</ChipText>
          </Chip>
        </ChipTip>
      );
    case "dirty-protected":
      return (
        <ChipTip tip="You have uncommitted changes on a protected branch. Consider working on a feature branch instead.">
          <Chip tone="red" icon={<ShieldAlert className="size-3" />}>
            <ChipText>Dirty protected branch</ChipText>
          </Chip>
        </ChipTip>
      );
    case "detached":
      return (
        <ChipTip tip="You are not on a branch. Commits made here may be lost unless you create a branch.">
          <Chip tone="amber" icon={<AlertTriangle className="size-3" />}>
            <ChipText>Detached HEAD</ChipText>
          </Chip>
        </ChipTip>
      );
    case "operation": {
      const op = status.inProgressOp as string;
      const bubble = status.conflictCount > 0 && op !== "bisect";
      return (
        <ChipTip tip={opChipTooltip(op, status.conflictCount)}>
          <button
            type="button"
            className={cn(CHIP, TONE.red, "font-semibold")}
            onClick={() => void emit("open-merge-dialog", null).catch(noop)}
          >
            <GitMerge className="size-3" />
            {opChipLabel(op)}
            {bubble && (
              <span
                className="ml-0.5 rounded-full bg-red-600 px-1.5 py-px text-[10px] text-white"
                aria-label={plural(status.conflictCount, "conflict")}
              >
                {status.conflictCount}
              </span>
            )}
          </button>
        </ChipTip>
      );
    }
  }
}


import { ArrowDown, ArrowUp, Command, GitBranch, GitCommitHorizontal, Moon, RefreshCw, Sun } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Spinner } from "@/components/ui/spinner";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { shortcutHint } from "@/lib/shortcuts";
import { useRepoTab } from "@/state/repoTab";
import { useTheme } from "@/shell/theme";
import { folderName } from "./tabRules";

interface Props {
  loading: boolean;
  onFetch: () => void;
  onTogglePalette: () => void;
}

/** The strip at the top of a repository tab: where the repository stands, and a few actions. */
export function RepoToolbar({ loading, onFetch, onTogglePalette }: Props) {
  const { repoPath, status } = useRepoTab();
  const { theme, toggleTheme } = useTheme();
  const themeLabel = theme === "dark" ? "Switch to light mode" : "Switch to dark mode";

  return (
    <div className="flex h-10 shrink-0 items-center gap-3 border-b border-border bg-background px-3">
      <span className="truncate text-[13px] font-semibold" title={repoPath ?? undefined}>
        {repoPath ? folderName(repoPath) : ""}
      </span>
      {status && (
        <span className="flex min-w-0 items-center gap-1.5 text-[12px] text-muted-foreground">
          {status.detachedAt ? (
            <>
              <GitCommitHorizontal className="size-3.5 shrink-0" />
              <span className="truncate font-mono">detached at {status.detachedAt.slice(0, 7)}</span>
            </>
          ) : (
            <>
              <GitBranch className="size-3.5 shrink-0" />
              <span className="truncate font-medium text-foreground">{status.branch}</span>
            </>
          )}
        </span>
      )}
      {status?.hasUpstream && (status.aheadCount > 0 || status.behindCount > 0) && (
        <span className="flex items-center gap-2 text-[12px] tabular-nums text-muted-foreground">
          {status.aheadCount > 0 && (
            <span className="flex items-center" aria-label={`${status.aheadCount} ahead`}>
              <ArrowUp className="size-3" />
              {status.aheadCount}
            </span>
          )}
          {status.behindCount > 0 && (
            <span className="flex items-center" aria-label={`${status.behindCount} behind`}>
              <ArrowDown className="size-3" />
              {status.behindCount}
            </span>
          )}
        </span>
      )}
      <div className="flex-1" />
      <ToolbarButton label="Fetch" hint={shortcutHint("⌘⇧F")} onClick={onFetch} disabled={loading}>
        {loading ? <Spinner className="size-4" label="Fetching" /> : <RefreshCw />}
      </ToolbarButton>
      <ToolbarButton label="Command Palette" hint={shortcutHint("⌘K")} onClick={onTogglePalette}>
        <Command />
      </ToolbarButton>
      <ToolbarButton label={themeLabel} onClick={toggleTheme}>
        {theme === "dark" ? <Sun /> : <Moon />}
      </ToolbarButton>
    </div>
  );
}

function ToolbarButton({
  label,
  hint,
  onClick,
  disabled,
  children,
}: {
  label: string;
  hint?: string;
  onClick: () => void;
  disabled?: boolean;
  children: ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon-sm" onClick={onClick} disabled={disabled} aria-label={label}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent side="bottom">
        {label}
        {hint && <span className="ml-2 text-muted-foreground">{hint}</span>}
      </TooltipContent>
    </Tooltip>
  );
}

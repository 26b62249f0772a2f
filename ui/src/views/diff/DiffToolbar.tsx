import { Columns2, Pilcrow, Rows2, UnfoldVertical, WrapText } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";
import type { RepoLayout } from "@/state/repoTab";
import { writeDiffWordWrap } from "./wordWrap";

export type DiffMode = "unified" | "split";

export const CONTEXT_LINE_CHOICES = [1, 3, 6, 12, 25, 50, 100] as const;

export function contextLinesLabel(n: number): string {
  return n === 1 ? "1 line" : `${n} lines`;
}

/** The tab's diff settings the toolbar shows and changes. */
export type DiffLayout = Pick<RepoLayout, "diffMode" | "ignoreWhitespace" | "ignoreBlankLines" | "contextLines">;

export interface DiffToolbarProps {
  layout: DiffLayout;
  /** One setting changed, as a patch of the tab's layout. */
  onLayoutChange: (fields: Partial<DiffLayout>) => void;
  /** The toolbar stores a toggled word wrap itself (`readDiffWordWrap` gives it back). */
  wordWrap: boolean;
  onWordWrapChange: (on: boolean) => void;
  className?: string;
}

function ToolButton({
  tooltip,
  active,
  onClick,
  children,
}: {
  tooltip: string;
  active: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label={tooltip}
          aria-pressed={active}
          onClick={onClick}
          className={cn("size-6 text-muted-foreground", active && "bg-accent text-foreground")}
        >
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{tooltip}</TooltipContent>
    </Tooltip>
  );
}

/** The diff's display controls, for the host to put in its header. */
export function DiffToolbar({ layout, onLayoutChange, wordWrap, onWordWrapChange, className }: DiffToolbarProps) {
  const { diffMode: mode, ignoreWhitespace, ignoreBlankLines, contextLines } = layout;
  const active = (label: string, on: boolean) => (on ? `${label} (active)` : label);
  return (
    <div className={cn("flex items-center gap-0.5", className)}>
      <ToolButton tooltip="Unified diff" active={mode === "unified"} onClick={() => onLayoutChange({ diffMode: "unified" })}>
        <Rows2 className="size-3.5" />
      </ToolButton>
      <ToolButton tooltip="Side-by-side diff" active={mode === "split"} onClick={() => onLayoutChange({ diffMode: "split" })}>
        <Columns2 className="size-3.5" />
      </ToolButton>
      <div className="mx-1 h-4 w-px bg-border" />
      <ToolButton
        tooltip={active("Ignore whitespace", ignoreWhitespace)}
        active={ignoreWhitespace}
        onClick={() => onLayoutChange({ ignoreWhitespace: !ignoreWhitespace })}
      >
        <Pilcrow className="size-3.5" />
      </ToolButton>
      <ToolButton
        tooltip={active("Ignore blank lines", ignoreBlankLines)}
        active={ignoreBlankLines}
        onClick={() => onLayoutChange({ ignoreBlankLines: !ignoreBlankLines })}
      >
        <UnfoldVertical className="size-3.5" />
      </ToolButton>
      <ToolButton
        tooltip="Word wrap"
        active={wordWrap}
        onClick={() => {
          writeDiffWordWrap(!wordWrap);
          onWordWrapChange(!wordWrap);
        }}
      >
        <WrapText className="size-3.5" />
      </ToolButton>
      <Tooltip>
        <Select value={String(contextLines)} onValueChange={(v) => onLayoutChange({ contextLines: Number(v) })}>
          <TooltipTrigger asChild>
            <SelectTrigger aria-label="Lines of context around changes" className="ml-1 h-6 w-[5.5rem] text-[11px]">
              <SelectValue>{contextLinesLabel(contextLines)}</SelectValue>
            </SelectTrigger>
          </TooltipTrigger>
          <SelectContent>
            {CONTEXT_LINE_CHOICES.map((n) => (
              <SelectItem key={n} value={String(n)}>
                {contextLinesLabel(n)}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <TooltipContent>Lines of context around changes</TooltipContent>
      </Tooltip>
    </div>
  );
}

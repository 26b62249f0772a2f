// The sidebar's building blocks: section headers, icon buttons with tooltips, the sub-menu
// of a context menu, and the legend.

import * as ContextMenuPrimitive from "@radix-ui/react-context-menu";
import { ChevronDown, ChevronRight, Shield } from "lucide-react";
import type { ReactNode } from "react";
import { menuContentClass, menuItemClass } from "@/components/ui/menu-styles";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";
import { APP_VERSION } from "@/version";

export function Tip({ label, children, side = "right" }: { label: ReactNode; children: ReactNode; side?: "right" | "top" | "bottom" }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent side={side}>{label}</TooltipContent>
    </Tooltip>
  );
}

export function IconButton({
  label,
  hint,
  onClick,
  children,
  className,
}: {
  label: string;
  hint?: string;
  onClick: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <Tip
      side="bottom"
      label={
        <>
          {label}
          {hint && <span className="ml-2 text-muted-foreground">{hint}</span>}
        </>
      }
    >
      <button
        type="button"
        aria-label={label}
        onClick={(e) => {
          e.stopPropagation();
          onClick();
        }}
        className={cn(
          "flex size-5 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent hover:text-foreground [&_svg]:size-3.5",
          className,
        )}
      >
        {children}
      </button>
    </Tip>
  );
}

export function SectionHeader({
  label,
  icon,
  open,
  onToggle,
  count,
  actions,
}: {
  label: string;
  icon: ReactNode;
  open: boolean;
  onToggle: () => void;
  count?: number;
  actions?: ReactNode;
}) {
  return (
    <div className="group flex h-7 items-center gap-1 pr-2 hover:bg-accent/50">
      <button
        type="button"
        aria-expanded={open}
        aria-label={label}
        onClick={onToggle}
        className="flex min-w-0 flex-1 items-center gap-1.5 self-stretch pl-2 text-left text-[11px] font-semibold uppercase tracking-wide text-muted-foreground [&_svg]:size-3.5"
      >
        {open ? <ChevronDown /> : <ChevronRight />}
        {icon}
        <span className="truncate">{label}</span>
        {count !== undefined && <span className="ml-1 font-normal tabular-nums">{count}</span>}
      </button>
      {actions && <div className="flex items-center gap-0.5">{actions}</div>}
    </div>
  );
}

export function ContextSubMenu({ label, children }: { label: string; children: ReactNode }) {
  return (
    <ContextMenuPrimitive.Sub>
      <ContextMenuPrimitive.SubTrigger className={cn(menuItemClass, "data-[state=open]:bg-accent")}>
        {label}
        <ChevronRight className="ml-auto" />
      </ContextMenuPrimitive.SubTrigger>
      <ContextMenuPrimitive.Portal>
        <ContextMenuPrimitive.SubContent collisionPadding={8} className={cn(menuContentClass, "max-h-80 overflow-y-auto")}>
          {children}
        </ContextMenuPrimitive.SubContent>
      </ContextMenuPrimitive.Portal>
    </ContextMenuPrimitive.Sub>
  );
}

export function Dot({ className }: { className: string }) {
  return <span className={cn("inline-block size-2 shrink-0 rounded-full", className)} />;
}

export function Legend() {
  return (
    <div className="border-t border-border px-3 py-2 text-[10px] text-muted-foreground">
      <div className="flex flex-wrap gap-x-2.5 gap-y-1">
        <span className="flex items-center gap-1">
          <Shield className="size-3 text-blue-500" /> Protected
        </span>
        <span className="flex items-center gap-1">
          <Dot className="bg-red-500" /> Uncommitted
        </span>
        <span className="flex items-center gap-1">
          <Dot className="bg-green-500" /> Safe
        </span>
        <span className="flex items-center gap-1">
          <Dot className="bg-amber-500" /> Caution
        </span>
        <span className="flex items-center gap-1">
          <Dot className="bg-red-500/70" /> Unsafe
        </span>
      </div>
      <div className="mt-1.5 opacity-70">{`korvane v${APP_VERSION} by Orvell Guild`}</div>
    </div>
  );
}

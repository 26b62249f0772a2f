import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";

export function Divider() {
  return <div className="mx-1 h-5 w-px bg-border" aria-hidden />;
}

export function IconButton({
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

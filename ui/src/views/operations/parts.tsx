import { AlertTriangle, CircleAlert } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";

// The small pieces the merge dialog's screens share.

export function Note({ tone, title, children }: { tone: "amber" | "sky"; title: string; children?: ReactNode }) {
  return (
    <div
      className={cn(
        "flex gap-2 rounded-md border p-2",
        tone === "amber" ? "border-amber-500/40 bg-amber-500/10" : "border-sky-500/30 bg-sky-500/10",
      )}
    >
      <AlertTriangle className={cn("mt-px size-3.5 shrink-0", tone === "amber" ? "text-amber-500" : "text-sky-500")} />
      <div>
        <div className="font-medium">{title}</div>
        {children && <div className="text-muted-foreground">{children}</div>}
      </div>
    </div>
  );
}

export function ErrorBox({ error }: { error: string | null }) {
  if (error === null) return null;
  return (
    <div role="alert" className="flex items-start gap-2 rounded-md border border-destructive/40 bg-destructive/10 p-2 text-[12px] text-destructive">
      <CircleAlert className="mt-px size-3.5 shrink-0" />
      <span className="min-w-0 whitespace-pre-wrap break-words">{error}</span>
    </div>
  );
}

export function RowIcon({
  label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button size="icon-sm" variant="ghost" className="size-6" aria-label={label} disabled={disabled} onClick={onClick}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}

// Small pieces the Git settings' cards share: the card frame and the coloured badge.

import type * as React from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { cn } from "@/lib/utils";
import type { Tone } from "./model";

const TONES: Record<Tone, string> = {
  green: "bg-green-500/15 text-green-700 dark:text-green-400",
  blue: "bg-blue-500/15 text-blue-700 dark:text-blue-400",
  amber: "bg-amber-500/15 text-amber-700 dark:text-amber-400",
  grey: "bg-muted text-muted-foreground",
  red: "bg-red-500/15 text-red-700 dark:text-red-400",
};

export function ToneBadge({ tone, className, children }: { tone: Tone; className?: string; children: React.ReactNode }) {
  return (
    <span className={cn("inline-flex items-center gap-1 rounded-full px-2 py-0.5 text-[10px] font-medium", TONES[tone], className)}>
      {children}
    </span>
  );
}

export function SettingsCard({
  title,
  description,
  action,
  children,
}: {
  title: string;
  description: React.ReactNode;
  action?: React.ReactNode;
  children: React.ReactNode;
}) {
  return (
    <Card role="region" aria-label={title}>
      <CardHeader className="flex-row items-start justify-between gap-3 space-y-0">
        <div className="flex flex-col gap-1.5">
          <CardTitle className="text-sm">{title}</CardTitle>
          <CardDescription className="text-xs">{description}</CardDescription>
        </div>
        {action}
      </CardHeader>
      <CardContent className="space-y-3 text-xs">{children}</CardContent>
    </Card>
  );
}

/** A small icon button with a tooltip that is also its accessible name. */
export function IconAction({
  label,
  title,
  onClick,
  disabled,
  className,
  children,
}: {
  label: string;
  title?: string;
  onClick: () => void;
  disabled?: boolean;
  className?: string;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={title ?? label}
      disabled={disabled}
      onClick={onClick}
      className={cn(
        "inline-flex size-6 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent hover:text-foreground disabled:pointer-events-auto disabled:cursor-not-allowed disabled:opacity-40 [&_svg]:size-3.5",
        className,
      )}
    >
      {children}
    </button>
  );
}

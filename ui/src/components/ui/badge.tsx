import * as React from "react";
import { cn } from "@/lib/utils";

/** A small count or label pill. */
export function Badge({ className, ...props }: React.ComponentProps<"span">) {
  return (
    <span
      className={cn(
        "inline-flex h-4 min-w-4 items-center justify-center rounded-full bg-muted px-1.5 text-[10px] font-medium tabular-nums text-muted-foreground",
        className,
      )}
      {...props}
    />
  );
}

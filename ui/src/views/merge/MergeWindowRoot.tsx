import { GitMerge } from "lucide-react";
import { useEffect, useState } from "react";
import { Toaster } from "@/components/ui/toaster";
import { applyTheme, storedOrSystemTheme } from "@/lib/theme";

/** The merge-editor window's root. It waits here until a merge is handed to it. */
export default function MergeWindowRoot() {
  const [theme] = useState(storedOrSystemTheme);
  useEffect(() => applyTheme(theme), [theme]);
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 bg-background text-foreground">
      <div className="flex size-12 items-center justify-center rounded-lg bg-brand/10 text-brand ring-1 ring-brand/20">
        <GitMerge className="size-6" strokeWidth={1.75} />
      </div>
      <h1 className="text-base font-semibold">Merge editor</h1>
      <p className="text-sm text-muted-foreground">No merge in progress</p>
      <Toaster theme={theme} />
    </div>
  );
}

import { ChevronRight } from "lucide-react";
import { useState, type Dispatch, type SetStateAction } from "react";
import { Input } from "@/components/ui/input";
import { Switch } from "@/components/ui/switch";
import { cn } from "@/lib/utils";
import { Field } from "./parts";
import type { AdvancedOptions } from "./rules";

/** The clone's depth, branch and LFS choice, folded away until asked for. */
export function AdvancedCloneOptions({
  advanced,
  setAdvanced,
}: {
  advanced: AdvancedOptions;
  setAdvanced: Dispatch<SetStateAction<AdvancedOptions>>;
}) {
  const [advancedOpen, setAdvancedOpen] = useState(false);
  return (
    <div className="grid gap-2 text-sm">
      <button
        type="button"
        aria-expanded={advancedOpen}
        onClick={() => setAdvancedOpen((o) => !o)}
        className="flex items-center gap-1 justify-self-start font-medium text-muted-foreground hover:text-foreground"
      >
        <ChevronRight className={cn("size-4 transition-transform", advancedOpen && "rotate-90")} />
        Advanced options
      </button>
      {advancedOpen && (
        <div className="grid gap-3 rounded-md border border-border p-3">
          <div className="flex flex-wrap items-center gap-2">
            <Switch
              aria-label="Shallow clone"
              checked={advanced.shallow}
              onCheckedChange={(shallow) => setAdvanced((a) => ({ ...a, shallow }))}
            />
            <span>Shallow clone</span>
            {advanced.shallow && (
              <span className="flex items-center gap-2">
                <span className="text-muted-foreground">Depth:</span>
                <Input
                  type="number"
                  min={1}
                  aria-label="Depth"
                  value={advanced.depth}
                  onChange={(e) => setAdvanced((a) => ({ ...a, depth: e.target.value }))}
                  className="h-7 w-20 text-xs"
                />
                <span className="text-muted-foreground">levels deep</span>
              </span>
            )}
          </div>
          <Field label="Branch (optional)">
            <Input
              value={advanced.branch}
              placeholder="Default branch"
              onChange={(e) => setAdvanced((a) => ({ ...a, branch: e.target.value }))}
              className="font-mono text-xs"
            />
          </Field>
          <div className="flex items-start gap-2">
            <Switch
              aria-label="Skip LFS objects"
              checked={advanced.skipLfs}
              onCheckedChange={(skipLfs) => setAdvanced((a) => ({ ...a, skipLfs }))}
            />
            <span className="grid">
              <span>Skip LFS objects</span>
              <span className="text-xs text-muted-foreground">
                Clone with pointer files only — download objects later from the toolbar
              </span>
            </span>
          </div>
        </div>
      )}
    </div>
  );
}

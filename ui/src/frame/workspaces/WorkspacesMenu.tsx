import { Check, ChevronDown, Layers, Save, Settings2 } from "lucide-react";
import { useState, type ComponentProps } from "react";
import { Button } from "@/components/ui/button";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { Separator } from "@/components/ui/separator";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import type { Workspace } from "@/lib/types";
import { cn } from "@/lib/utils";
import { repoCountText } from "./text";

interface Props {
  workspaces: readonly Workspace[];
  activeWorkspace: Workspace | null;
  hasUnsavedChanges: boolean;
  /** Whether a repository tab is open to save. */
  canSave: boolean;
  onSave: (name: string) => void;
  onSaveAs: () => void;
  onLoad: (id: string) => void;
  onManage: () => void;
}

/** The workspaces button of the tab row and the welcome screen. */
export function WorkspacesMenu(props: Props) {
  const { workspaces, activeWorkspace: active, hasUnsavedChanges, canSave } = props;
  const [open, setOpen] = useState(false);
  const dirty = active !== null && hasUnsavedChanges;
  const close = (then: () => void) => () => {
    setOpen(false);
    then();
  };

  return (
    <div className="flex items-center gap-0.5">
      {dirty && canSave && (
        <Tooltip>
          <TooltipTrigger asChild>
            <Button variant="ghost" size="sm" className="h-7 gap-1 px-2 text-xs" onClick={() => props.onSave(active.name)}>
              <Save className="size-3.5" />
              Save
            </Button>
          </TooltipTrigger>
          <TooltipContent side="bottom">{`Save workspace "${active.name}"`}</TooltipContent>
        </Tooltip>
      )}
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverTrigger asChild>
          <Button variant="ghost" size="sm" className="h-7 max-w-48 gap-1 px-2 text-xs">
            <Layers className="size-3.5" />
            <span className="truncate">{active ? `${active.name}${dirty ? " •" : ""}` : "Workspaces"}</span>
            <ChevronDown className="size-3 opacity-60" />
          </Button>
        </PopoverTrigger>
        <PopoverContent align="end" className="w-[240px] p-1 text-sm">
          {active && (
            <div className="px-2 py-1.5">
              <div className="text-[11px] uppercase tracking-wide text-muted-foreground">Current workspace</div>
              <div className="truncate font-medium">{active.name}</div>
            </div>
          )}
          <MenuButton
            disabled={!canSave}
            onClick={close(() => (active ? props.onSave(active.name) : props.onSaveAs()))}
          >
            Save Workspace
          </MenuButton>
          <MenuButton disabled={!canSave} onClick={close(props.onSaveAs)}>
            Save Workspace As...
          </MenuButton>
          {workspaces.length > 0 && (
            <>
              <Separator className="my-1" />
              <div role="list" aria-label="Saved workspaces" className="max-h-64 overflow-y-auto">
                {workspaces.map((w) => (
                  <MenuButton
                    key={w.id}
                    role="listitem"
                    className={cn(w.id === active?.id && "bg-accent/70 text-accent-foreground")}
                    onClick={close(() => props.onLoad(w.id))}
                  >
                    <span className="flex size-3.5 shrink-0 items-center">
                      {w.id === active?.id && <Check className="size-3.5" />}
                    </span>
                    <span className="min-w-0 flex-1 truncate">{w.name}</span>
                    <span className="shrink-0 text-xs text-muted-foreground">{repoCountText(w.tabs.length)}</span>
                  </MenuButton>
                ))}
              </div>
            </>
          )}
          <Separator className="my-1" />
          <MenuButton onClick={close(props.onManage)}>
            <Settings2 className="size-3.5 text-muted-foreground" />
            Manage Workspaces...
          </MenuButton>
        </PopoverContent>
      </Popover>
    </div>
  );
}

function MenuButton({ className, ...props }: ComponentProps<"button">) {
  return (
    <button
      type="button"
      className={cn(
        "flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left outline-none hover:bg-accent hover:text-accent-foreground focus-visible:bg-accent disabled:pointer-events-none disabled:opacity-50",
        className,
      )}
      {...props}
    />
  );
}

import { Check, MoreHorizontal } from "lucide-react";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuShortcut,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { cn } from "@/lib/utils";
import type { ViewAction } from "./viewActions";

/** The view buttons that do not fit, as a menu behind one button. */
export function OverflowMenu({ actions }: { actions: readonly ViewAction[] }) {
  return (
    <DropdownMenu>
      <Tooltip>
        <TooltipTrigger asChild>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon-sm" aria-label="More actions" data-overflow-menu>
              <MoreHorizontal />
            </Button>
          </DropdownMenuTrigger>
        </TooltipTrigger>
        <TooltipContent side="bottom">More actions</TooltipContent>
      </Tooltip>
      <DropdownMenuContent align="end" className="min-w-52">
        {actions.map((action) => (
          <DropdownMenuItem
            key={action.id}
            disabled={action.disabled}
            onSelect={action.onClick}
            aria-checked={action.active === undefined ? undefined : action.active}
            className={cn("[&_svg]:size-4", action.active && "text-brand")}
          >
            {action.icon}
            <span className="flex-1">{action.label}</span>
            {action.active && <Check className="size-3.5" aria-hidden />}
            {action.hint && <DropdownMenuShortcut>{action.hint}</DropdownMenuShortcut>}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

import { MoreHorizontal } from "lucide-react";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";

export function RepoRowMenu({
  name,
  onOpen,
  onFinder,
  onTerminal,
  onRemove,
  onDelete,
}: {
  name: string;
  onOpen: () => void;
  onFinder: () => void;
  onTerminal: () => void;
  onRemove: () => void;
  onDelete: () => void;
}) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label={`Actions for ${name}`}
          className="absolute right-2 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 data-[state=open]:opacity-100"
        >
          <MoreHorizontal className="size-4" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuItem onSelect={onOpen}>Open in new tab</DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onFinder}>Open in Finder</DropdownMenuItem>
        <DropdownMenuItem onSelect={onTerminal}>Open in Terminal</DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onRemove}>Remove from Korvane</DropdownMenuItem>
        <DropdownMenuItem onSelect={onDelete} destructive>
          Delete from disk...
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

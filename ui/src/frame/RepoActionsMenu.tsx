import { CloudDownload, CloudUpload, FolderPlus, GitFork, HardDrive, Layers, Link, Plus } from "lucide-react";
import { Button } from "@/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/ui/dropdown-menu";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { emit, type EventName } from "@/lib/ipc";

interface Props {
  onAddExisting: () => void;
  onNewWorkspace: () => void;
}

// The clone and create dialogs listen for these events wherever they are mounted.
const send = (event: EventName, payload?: unknown) => () => void emit(event, payload as never).catch(() => {});

/** The "+" after the tabs: every way to bring a repository into a tab. */
export function RepoActionsMenu({ onAddExisting, onNewWorkspace }: Props) {
  return (
    <DropdownMenu>
      <Tooltip>
        <TooltipTrigger asChild>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="icon-sm" aria-label="Repository actions" className="ml-1 shrink-0">
              <Plus />
            </Button>
          </DropdownMenuTrigger>
        </TooltipTrigger>
        <TooltipContent side="bottom">Repository actions</TooltipContent>
      </Tooltip>
      <DropdownMenuContent align="start" className="min-w-52">
        <DropdownMenuItem onSelect={send("open-clone-dialog", { tab: "github" })}>
          <CloudDownload /> Clone from GitHub
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={send("open-clone-dialog", { tab: "url" })}>
          <Link /> Clone from URL
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={send("open-clone-dialog", { tab: "github" })}>
          <GitFork /> Fork & clone
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={send("open-create-remote-repo")}>
          <CloudUpload /> Create remote repository
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={send("open-create-local-repo")}>
          <HardDrive /> Create local repository
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onAddExisting}>
          <FolderPlus /> Add existing repo
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onNewWorkspace}>
          <Layers /> New workspace
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

// The Remotes section: each remote a row with its context menu, opening onto its branches.

import { ChevronDown, ChevronRight, Cloud, Plus } from "lucide-react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import type { RemoteRow } from "@/lib/types";
import { IconButton, SectionHeader } from "./parts";
import { RemoteTree } from "./RemoteTree";
import type { SidebarDialog } from "./SidebarDialogs";
import { remoteTree } from "./tree";

export interface RemotesSectionProps {
  remotes: readonly RemoteRow[];
  open: boolean;
  onToggle: () => void;
  expandedRemotes: readonly string[];
  onToggleRemote: (name: string) => void;
  expandedFolders: readonly string[];
  toggleFolder: (key: string) => void;
  selectedBranch: string | null;
  checkingOut: string | null;
  currentBranch: string | null;
  select: (name: string) => void;
  checkout: (branch: string) => void;
  pullRemote: (remote: string, remoteBranch: string) => void;
  openDialog: (dialog: SidebarDialog) => void;
}

export function RemotesSection({
  remotes,
  open: sectionOpen,
  onToggle,
  expandedRemotes,
  onToggleRemote,
  expandedFolders,
  toggleFolder,
  selectedBranch,
  checkingOut,
  currentBranch,
  select,
  checkout,
  pullRemote,
  openDialog,
}: RemotesSectionProps) {
  return (
    <>
      <SectionHeader
        label="Remotes"
        icon={<Cloud />}
        open={sectionOpen}
        onToggle={onToggle}
        actions={
          <IconButton label="Add remote" onClick={() => openDialog({ kind: "remote", mode: { mode: "add" } })}>
            <Plus />
          </IconButton>
        }
      />
      {sectionOpen && (
        <div role="tree" aria-label="Remotes">
          {remotes.map((remote) => {
            const key = remote.name;
            const open = expandedRemotes.includes(key);
            return (
              <div key={key}>
                <ContextMenu>
                  <ContextMenuTrigger asChild>
                    <div
                      role="treeitem"
                      aria-expanded={open}
                      aria-label={remote.name}
                      tabIndex={0}
                      onClick={() => onToggleRemote(key)}
                      className="flex h-6 cursor-default items-center gap-1 pr-2 text-[12px] hover:bg-accent/60 [&_svg]:size-3.5"
                      style={{ paddingLeft: 12 }}
                    >
                      {open ? <ChevronDown /> : <ChevronRight />}
                      <Cloud className="text-muted-foreground" />
                      <span className="truncate">{remote.name}</span>
                    </div>
                  </ContextMenuTrigger>
                  <ContextMenuContent>
                    <ContextMenuItem onSelect={() => openDialog({ kind: "remote", mode: { mode: "rename", name: remote.name } })}>
                      Rename Remote
                    </ContextMenuItem>
                    <ContextMenuItem onSelect={() => openDialog({ kind: "remote", mode: { mode: "edit", name: remote.name } })}>
                      Edit URL
                    </ContextMenuItem>
                    <ContextMenuSeparator />
                    <ContextMenuItem destructive onSelect={() => openDialog({ kind: "removeRemote", name: remote.name })}>
                      Remove Remote
                    </ContextMenuItem>
                  </ContextMenuContent>
                </ContextMenu>
                {open && (
                  <RemoteTree
                    remote={remote.name}
                    nodes={remoteTree(remote.name, remote.branches)}
                    depth={1}
                    expandedFolders={expandedFolders}
                    toggleFolder={toggleFolder}
                    selectedBranch={selectedBranch}
                    checkingOut={checkingOut}
                    currentBranch={currentBranch}
                    select={select}
                    checkout={checkout}
                    pull={(remoteBranch) => pullRemote(remote.name, remoteBranch)}
                    remove={(branch) => openDialog({ kind: "deleteRemoteBranch", remote: remote.name, branch })}
                  />
                )}
              </div>
            );
          })}
        </div>
      )}
    </>
  );
}

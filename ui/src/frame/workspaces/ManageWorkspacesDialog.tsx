import { Check, FolderOpen, GripVertical, Pencil, Trash2, X } from "lucide-react";
import { useRef, useState, type ComponentProps, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import type { Workspace } from "@/lib/types";
import { cn } from "@/lib/utils";
import { repoCountText } from "./text";

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  workspaces: readonly Workspace[];
  activeWorkspaceId: string | null;
  onLoad: (id: string) => void;
  onRename: (id: string, name: string) => void;
  onDelete: (id: string) => void;
  onReorder: (workspaces: Workspace[]) => void;
}

/** The list with `id` moved to where `overId` stands, or null when nothing moves. */
export function reorderWorkspaces(list: readonly Workspace[], id: string, overId: string): Workspace[] | null {
  const from = list.findIndex((w) => w.id === id);
  const to = list.findIndex((w) => w.id === overId);
  if (from < 0 || to < 0 || from === to) return null;
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

export function ManageWorkspacesDialog(props: Props) {
  const { open, onOpenChange, workspaces, activeWorkspaceId } = props;
  const draggingRef = useRef<string | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      {/* Focus stays on the dialog itself: on the first row's button it would open its tooltip. */}
      <DialogContent className="sm:max-w-[480px]" onOpenAutoFocus={(e) => e.preventDefault()}>
        <DialogHeader>
          <DialogTitle>Manage Workspaces</DialogTitle>
          <DialogDescription>Rename, reorder, or delete your saved workspaces.</DialogDescription>
        </DialogHeader>
        {workspaces.length === 0 ? (
          <p className="py-6 text-center text-sm text-muted-foreground">No workspaces saved yet.</p>
        ) : (
          <ul className="-mx-1 grid max-h-[50vh] gap-0.5 overflow-y-auto">
            {workspaces.map((w) => (
              <WorkspaceRow
                key={w.id}
                workspace={w}
                active={w.id === activeWorkspaceId}
                dragging={dragging === w.id}
                onDragStart={() => {
                  draggingRef.current = w.id;
                  setDragging(w.id);
                }}
                onDragEnd={() => {
                  draggingRef.current = null;
                  setDragging(null);
                }}
                onDragOver={() => {
                  const id = draggingRef.current;
                  const next = id ? reorderWorkspaces(workspaces, id, w.id) : null;
                  if (next) props.onReorder(next);
                }}
                onLoad={() => {
                  props.onLoad(w.id);
                  onOpenChange(false);
                }}
                onRename={(name) => props.onRename(w.id, name)}
                onDelete={() => props.onDelete(w.id)}
              />
            ))}
          </ul>
        )}
      </DialogContent>
    </Dialog>
  );
}

interface RowProps {
  workspace: Workspace;
  active: boolean;
  dragging: boolean;
  onDragStart: () => void;
  onDragEnd: () => void;
  onDragOver: () => void;
  onLoad: () => void;
  onRename: (name: string) => void;
  onDelete: () => void;
}

function WorkspaceRow({ workspace: w, active, dragging, ...on }: RowProps) {
  const [mode, setMode] = useState<"view" | "rename" | "delete">("view");
  const [draft, setDraft] = useState(w.name);
  const commit = () => {
    const name = draft.trim();
    if (!name) return;
    on.onRename(name);
    setMode("view");
  };

  return (
    <li
      className={cn("flex items-center gap-2 rounded-md px-1 py-1.5 hover:bg-accent/50", dragging && "opacity-50")}
      onDragOver={(e) => {
        e.preventDefault();
        on.onDragOver();
      }}
      onDrop={(e) => e.preventDefault()}
    >
      <span
        draggable
        aria-label="Drag to reorder"
        className="cursor-grab text-muted-foreground/70 hover:text-muted-foreground"
        onDragStart={(e) => {
          e.dataTransfer.effectAllowed = "move";
          e.dataTransfer.setData("text/plain", w.name);
          on.onDragStart();
        }}
        onDragEnd={on.onDragEnd}
      >
        <GripVertical className="size-4" />
      </span>

      {mode === "rename" ? (
        <>
          <Input
            autoFocus
            aria-label="Workspace name"
            className="h-7 flex-1"
            value={draft}
            onChange={(e) => setDraft(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") commit();
              else if (e.key === "Escape") {
                // Escape ends the rename, not the dialog.
                e.preventDefault();
                e.stopPropagation();
                setMode("view");
              }
            }}
          />
          <IconButton label="Save name" disabled={!draft.trim()} onClick={commit}>
            <Check />
          </IconButton>
          <IconButton label="Cancel rename" onClick={() => setMode("view")}>
            <X />
          </IconButton>
        </>
      ) : mode === "delete" ? (
        <>
          <span className="min-w-0 flex-1 truncate text-sm">{`Delete "${w.name}"?`}</span>
          <Button variant="destructive" size="sm" className="h-7" onClick={on.onDelete}>
            Delete
          </Button>
          <Button variant="outline" size="sm" className="h-7" onClick={() => setMode("view")}>
            Cancel
          </Button>
        </>
      ) : (
        <>
          <div className="min-w-0 flex-1">
            <div className="flex items-center gap-1.5">
              <span className="truncate text-sm font-medium">{w.name}</span>
              {active && (
                <span className="rounded-sm bg-brand/15 px-1 text-[10px] font-medium uppercase text-brand">active</span>
              )}
            </div>
            <div className="text-xs text-muted-foreground">{repoCountText(w.tabs.length)}</div>
          </div>
          <IconButton label="Load workspace" onClick={on.onLoad}>
            <FolderOpen />
          </IconButton>
          <IconButton
            label="Rename"
            onClick={() => {
              setDraft(w.name);
              setMode("rename");
            }}
          >
            <Pencil />
          </IconButton>
          <IconButton label="Delete" onClick={() => setMode("delete")}>
            <Trash2 />
          </IconButton>
        </>
      )}
    </li>
  );
}

function IconButton({
  label,
  children,
  ...props
}: { label: string; children: ReactNode } & Omit<ComponentProps<typeof Button>, "children">) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon-sm" aria-label={label} {...props}>
          {children}
        </Button>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}

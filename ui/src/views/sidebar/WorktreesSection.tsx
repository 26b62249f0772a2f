// The worktrees section: open one in a tab, copy its path, remove it, add a new one.

import { FolderGit2, Plus } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { addWorktree, removeWorktree, resolvePath } from "@/data/sidebarSections";
import { errorMessage, notifySuccess } from "@/lib/errors";
import { emit } from "@/lib/ipc";
import { announceRefresh } from "@/lib/refresh";
import type { BranchRow, RemoteRow, WorktreeRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { ErrorBox, Field, NativeSelect, Note, SubmitFooter } from "@/views/branches/parts";
import { IconButton, SectionHeader } from "./parts";
import { existingBranchChoices, lastSegment, worktreeDirectory, worktreeTabLabel } from "./sections";

const quiet = () => {};

interface Props {
  repoPath: string;
  worktrees: readonly WorktreeRow[];
  open: boolean;
  onToggle: () => void;
  branches: readonly BranchRow[];
  remotes: readonly RemoteRow[];
  currentBranch: string | null;
  onError: (message: string | null) => void;
  reloadWorkspace: () => void;
}

const samePath = (a: string, b: string) => a.replace(/\/+$/, "") === b.replace(/\/+$/, "");

export function WorktreesSection({ repoPath, worktrees, open, onToggle, branches, remotes, currentBranch, onError, reloadWorkspace }: Props) {
  const [removing, setRemoving] = useState<WorktreeRow | null>(null);
  const [adding, setAdding] = useState(false);
  const main = worktrees.find((w) => w.isMain);

  const openInTab = (w: WorktreeRow) =>
    void emit("open-tab", { path: w.path, insertAfterCurrent: true, label: worktreeTabLabel(w, main), isWorktree: !w.isMain }).catch(quiet);

  const remove = async (w: WorktreeRow) => {
    setRemoving(null);
    try {
      await removeWorktree(repoPath, w.path);
    } catch (error) {
      onError(errorMessage(error));
      return;
    }
    void emit("close-tab-by-path", { path: w.path, activatePath: main?.path ?? null }).catch(quiet);
    const others = worktrees.filter((o) => !samePath(o.path, w.path)).map((o) => o.path);
    window.setTimeout(() => {
      for (const path of others) void announceRefresh(path, "mutation", ["workspace", "sidebar-core"]);
    }, 150);
  };

  return (
    <>
      <SectionHeader
        label="Worktrees"
        icon={<FolderGit2 />}
        open={open}
        onToggle={onToggle}
        actions={
          <IconButton label="Add worktree" onClick={() => setAdding(true)}>
            <Plus />
          </IconButton>
        }
      />
      {open && worktrees.length > 1 && (
        <div role="list" aria-label="Worktrees">
          {worktrees.map((w) => {
            const current = !w.isMain && samePath(w.path, repoPath);
            const name = w.branch || lastSegment(w.path);
            return (
              <ContextMenu key={w.path}>
                <ContextMenuTrigger asChild disabled={current}>
                  <div
                    role="listitem"
                    aria-label={name}
                    title={w.path}
                    tabIndex={0}
                    onDoubleClick={() => !current && !samePath(w.path, repoPath) && openInTab(w)}
                    className={cn(
                      "flex h-6 cursor-default items-center gap-1.5 pr-2 pl-5 text-[12px] [&_svg]:size-3.5",
                      !current && "hover:bg-accent/60",
                    )}
                  >
                    <FolderGit2 className={w.isMain ? "text-green-500" : "text-purple-500"} />
                    <span className="min-w-0 flex-1 truncate">{name}</span>
                    {w.isMain && <span className="rounded-sm bg-muted px-1 text-[10px] text-muted-foreground">main</span>}
                    {current && <span className="rounded-sm bg-accent px-1 text-[10px] text-muted-foreground">current</span>}
                  </div>
                </ContextMenuTrigger>
                <ContextMenuContent>
                  {!w.isMain && <ContextMenuItem onSelect={() => openInTab(w)}>Open in Tab</ContextMenuItem>}
                  <ContextMenuItem onSelect={() => void navigator.clipboard?.writeText(w.path).catch(quiet)}>Copy Path</ContextMenuItem>
                  {!w.isMain && (
                    <>
                      <ContextMenuSeparator />
                      <ContextMenuItem destructive onSelect={() => setRemoving(w)}>
                        Remove Worktree
                      </ContextMenuItem>
                    </>
                  )}
                </ContextMenuContent>
              </ContextMenu>
            );
          })}
        </div>
      )}

      <Dialog open={removing !== null} onOpenChange={(o) => !o && setRemoving(null)}>
        <DialogContent className="sm:max-w-md">
          <DialogHeader>
            <DialogTitle>Remove Worktree</DialogTitle>
            <DialogDescription>Are you sure you want to remove this worktree? The directory and its contents will be deleted.</DialogDescription>
          </DialogHeader>
          <code className="break-all rounded-sm bg-muted px-2 py-1 text-xs">{removing?.path}</code>
          <SubmitFooter onCancel={() => setRemoving(null)} variant="destructive" onSubmit={() => removing && remove(removing)}>
            Remove
          </SubmitFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={adding} onOpenChange={(o) => !o && setAdding(false)}>
        <DialogContent className="sm:max-w-lg">
          {adding && (
            <AddWorktreeBody
              repoPath={repoPath}
              branches={branches}
              remotes={remotes}
              currentBranch={currentBranch}
              onClose={() => setAdding(false)}
              onAdded={reloadWorkspace}
            />
          )}
        </DialogContent>
      </Dialog>
    </>
  );
}

type Mode = "new-branch" | "existing-branch";

function AddWorktreeBody({
  repoPath,
  branches,
  remotes,
  currentBranch,
  onClose,
  onAdded,
}: {
  repoPath: string;
  branches: readonly BranchRow[];
  remotes: readonly RemoteRow[];
  currentBranch: string | null;
  onClose: () => void;
  onAdded: () => void;
}) {
  const existing = useMemo(() => existingBranchChoices(branches, remotes, currentBranch), [branches, remotes, currentBranch]);
  const [mode, setMode] = useState<Mode>("new-branch");
  const [newName, setNewName] = useState("");
  const [source, setSource] = useState(currentBranch ?? branches[0]?.name ?? "");
  const [existingBranch, setExistingBranch] = useState(existing[0]?.value ?? "");
  const [typedDirectory, setTypedDirectory] = useState("");
  const [edited, setEdited] = useState(false);
  const [answer, setAnswer] = useState<{ for: string; path: string | null; exists: boolean | null } | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const nameInput = useRef<HTMLInputElement>(null);

  const branch = mode === "new-branch" ? newName : existingBranch;

  // The directory follows the chosen name until the user types one.
  const directory = edited ? typedDirectory : worktreeDirectory(branch, repoPath, mode === "existing-branch");
  const resolved = answer && answer.for === directory.trim() ? answer : { path: null, exists: null };

  useEffect(() => {
    if (mode === "new-branch") nameInput.current?.focus();
  }, [mode]);

  useEffect(() => {
    const typed = directory.trim();
    if (typed === "") return;
    let live = true;
    const t = window.setTimeout(() => {
      resolvePath(repoPath, typed).then(
        (r) => live && setAnswer({ for: typed, path: r.path, exists: r.exists }),
        () => live && setAnswer({ for: typed, path: null, exists: null }),
      );
    }, 300);
    return () => {
      live = false;
      window.clearTimeout(t);
    };
  }, [directory, repoPath]);

  const canSubmit = branch.trim() !== "" && resolved.path !== null && !running && resolved.exists === false;

  const submit = async () => {
    // The core takes only an absolute path: the resolved form of what the field shows.
    const path = resolved.path;
    if (!canSubmit || path === null) return;
    setRunning(true);
    setError(null);
    const name = branch.trim();
    try {
      await addWorktree(repoPath, path, name, mode === "new-branch", mode === "new-branch" ? source : null);
    } catch (e) {
      setError(errorMessage(e));
      setRunning(false);
      return;
    }
    setRunning(false);
    notifySuccess("Worktree created", `${name} at ${path}`);
    onClose();
    onAdded();
  };

  const chooseMode = (m: Mode) => {
    setMode(m);
    setEdited(false);
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>Add Worktree</DialogTitle>
        <DialogDescription>Work on multiple branches simultaneously in separate directories.</DialogDescription>
      </DialogHeader>
      <Note>
        A worktree creates a separate working directory linked to this repository. Changes in one worktree don't affect others — great for
        reviewing PRs, running tests on another branch, or working on a hotfix without stashing.
      </Note>
      <fieldset className="grid gap-1 text-xs">
        <legend className="mb-1 font-medium">What do you want to check out?</legend>
        {(
          [
            ["new-branch", "Create a new branch"],
            ["existing-branch", "Use an existing branch"],
          ] as const
        ).map(([value, label]) => (
          <label key={value} className="flex items-center gap-2">
            <input type="radio" name="worktree-mode" checked={mode === value} onChange={() => chooseMode(value)} disabled={running} />
            {label}
          </label>
        ))}
      </fieldset>
      {mode === "new-branch" ? (
        <>
          <Field label="New branch name" htmlFor="worktree-new-branch">
            <Input
              id="worktree-new-branch"
              ref={nameInput}
              placeholder="feature/my-branch"
              value={newName}
              disabled={running}
              onChange={(e) => setNewName(e.target.value)}
            />
          </Field>
          <Field label="Create from">
            <NativeSelect label="Create from" value={source} onChange={setSource}>
              {branches.map((b) => (
                <option key={b.name} value={b.name}>
                  {b.name === currentBranch ? `${b.name} (current)` : b.name}
                </option>
              ))}
            </NativeSelect>
          </Field>
        </>
      ) : (
        <Field label="Branch to check out">
          <NativeSelect
            label="Branch to check out"
            value={existingBranch}
            onChange={(v) => {
              setExistingBranch(v);
              setEdited(false);
            }}
          >
            {existing.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </NativeSelect>
        </Field>
      )}
      <Field label="Directory" htmlFor="worktree-directory">
        <Input
          id="worktree-directory"
          placeholder="../wt-my-feature"
          value={directory}
          disabled={running}
          onChange={(e) => {
            setTypedDirectory(e.target.value);
            setEdited(true);
          }}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void submit();
            }
          }}
        />
      </Field>
      {directory.trim() !== "" && (
        <div className="grid gap-0.5 text-[11px]">
          {resolved.exists === true ? (
            <span className="text-destructive">Directory already exists — choose a different path</span>
          ) : resolved.exists === false ? (
            <span className="text-green-600 dark:text-green-400">Directory will be created</span>
          ) : resolved.path === null ? (
            <span className="text-muted-foreground">Checking path...</span>
          ) : null}
          {resolved.path && <code className="break-all text-muted-foreground">{resolved.path}</code>}
        </div>
      )}
      <ErrorBox message={error} />
      <SubmitFooter onCancel={onClose} cancelDisabled={running} disabled={!canSubmit} onSubmit={submit}>
        Add Worktree
      </SubmitFooter>
    </>
  );
}

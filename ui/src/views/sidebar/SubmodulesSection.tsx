// The submodules section: initialise, update, sync, change the tracked branch, add and remove.

import { Boxes, Plus } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import {
  addSubmodule,
  lsRemoteRefs,
  removeSubmodule,
  setSubmoduleBranch,
  syncSubmodule,
  updateSubmodule,
} from "@/data/sidebarSections";
import { errorMessage } from "@/lib/errors";
import type { RemoteRefs, Submodule } from "@/lib/types";
import { toast } from "sonner";
import { Field, NativeSelect, SubmitFooter } from "@/views/branches/parts";
import { IconButton, SectionHeader, Tip } from "./parts";
import { scannableUrl, submodulePathFor } from "./sections";

interface Props {
  repoPath: string;
  submodules: readonly Submodule[];
  open: boolean;
  onToggle: () => void;
  onError: (message: string | null) => void;
  reloadWorkspace: () => void;
}

export function SubmodulesSection({ repoPath, submodules, open, onToggle, onError, reloadWorkspace }: Props) {
  const [removing, setRemoving] = useState<Submodule | null>(null);
  const [changing, setChanging] = useState<Submodule | null>(null);
  const [adding, setAdding] = useState(false);
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);

  // Runs one change at a time; a failure goes to the configuration error line.
  const run = async (work: () => Promise<void>) => {
    if (runningRef.current) return false;
    runningRef.current = true;
    setRunning(true);
    try {
      await work();
      return true;
    } catch (error) {
      onError(errorMessage(error));
      return false;
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  };

  const update = (s: Submodule, init: boolean) =>
    run(async () => {
      await updateSubmodule(repoPath, s.path, init);
      toast(init ? "Submodule initialized" : "Submodule updated");
      reloadWorkspace();
    });

  const sync = (s: Submodule) =>
    run(async () => {
      await syncSubmodule(repoPath, s.path);
      toast("Submodule synced");
      reloadWorkspace();
    });

  const remove = (s: Submodule) =>
    run(async () => {
      await removeSubmodule(repoPath, s.path);
      toast("Submodule removed");
      setRemoving(null);
      reloadWorkspace();
    }).then((done) => !done && setRemoving(null));

  return (
    <>
      <SectionHeader
        label="Submodules"
        icon={<Boxes />}
        open={open}
        onToggle={onToggle}
        count={submodules.length > 0 ? submodules.length : undefined}
        actions={
          <IconButton label="Add submodule" onClick={() => setAdding(true)}>
            <Plus />
          </IconButton>
        }
      />
      {open && (
        <div role="list" aria-label="Submodules">
          {submodules.map((s) => {
            const notInit = s.status === "not initialized";
            return (
              <ContextMenu key={s.path}>
                <ContextMenuTrigger asChild>
                  <div
                    role="listitem"
                    aria-label={s.path}
                    tabIndex={0}
                    className="flex h-6 cursor-default items-center gap-1.5 pr-2 pl-5 text-[12px] hover:bg-accent/60 [&_svg]:size-3.5"
                  >
                    <Boxes className="text-muted-foreground" />
                    <span className="min-w-0 flex-1 truncate">{s.path}</span>
                    {s.branch && <span className="truncate text-[11px] text-muted-foreground">{s.branch}</span>}
                    <span className="font-mono text-[10px] text-muted-foreground">{s.hash.slice(0, 7)}</span>
                    {s.status === "modified" && (
                      <Tip label="Submodule has uncommitted changes in parent repo">
                        <span aria-label="Submodule has uncommitted changes in parent repo" className="inline-block size-2 rounded-full bg-amber-500" />
                      </Tip>
                    )}
                    {notInit && (
                      <button
                        type="button"
                        className="rounded-sm border border-border px-1 text-[10px] hover:bg-accent"
                        onClick={(e) => {
                          e.stopPropagation();
                          void update(s, true);
                        }}
                      >
                        Initialize
                      </button>
                    )}
                  </div>
                </ContextMenuTrigger>
                <ContextMenuContent>
                  <ContextMenuItem onSelect={() => void update(s, notInit)}>{notInit ? "Initialize" : "Update"}</ContextMenuItem>
                  <ContextMenuItem onSelect={() => setChanging(s)}>{s.branch ? `Change branch (${s.branch})` : "Change branch"}</ContextMenuItem>
                  <ContextMenuItem onSelect={() => void sync(s)}>Sync</ContextMenuItem>
                  <ContextMenuSeparator />
                  <ContextMenuItem destructive onSelect={() => setRemoving(s)}>
                    Remove
                  </ContextMenuItem>
                </ContextMenuContent>
              </ContextMenu>
            );
          })}
        </div>
      )}

      <Dialog open={removing !== null} onOpenChange={(o) => !o && !running && setRemoving(null)}>
        <DialogContent className="sm:max-w-md">
          <DialogHeader>
            <DialogTitle>Remove Submodule</DialogTitle>
            <DialogDescription>
              This will remove the submodule from the project. The submodule directory and its .gitmodules entry will be deleted.
            </DialogDescription>
          </DialogHeader>
          <code className="break-all rounded-sm bg-muted px-2 py-1 text-xs">{removing?.path}</code>
          <SubmitFooter
            onCancel={() => setRemoving(null)}
            cancelDisabled={running}
            variant="destructive"
            disabled={running}
            onSubmit={() => removing && remove(removing)}
          >
            {running ? (
              <>
                <Spinner className="size-3" /> Removing...
              </>
            ) : (
              "Remove"
            )}
          </SubmitFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={adding} onOpenChange={(o) => !o && !running && setAdding(false)}>
        <DialogContent className="sm:max-w-lg">
          {adding && (
            <AddSubmoduleBody
              running={running}
              onCancel={() => setAdding(false)}
              onSubmit={(url, path, branch) =>
                run(async () => {
                  await addSubmodule(repoPath, url, path, branch);
                  toast("Submodule added");
                  setAdding(false);
                  reloadWorkspace();
                })
              }
            />
          )}
        </DialogContent>
      </Dialog>

      <Dialog open={changing !== null} onOpenChange={(o) => !o && !running && setChanging(null)}>
        <DialogContent className="sm:max-w-md">
          {changing && (
            <ChangeBranchBody
              submodule={changing}
              running={running}
              onCancel={() => setChanging(null)}
              onSave={(branch) =>
                run(async () => {
                  await setSubmoduleBranch(repoPath, changing.path, branch);
                  if (branch !== "") await updateSubmodule(repoPath, changing.path, false, true);
                  toast(branch !== "" ? `Now tracking ${branch}` : "Branch tracking removed");
                  setChanging(null);
                  reloadWorkspace();
                })
              }
            />
          )}
        </DialogContent>
      </Dialog>
    </>
  );
}

/** A list of the remote's branches and tags when a scan found some, else a text field. */
function RefChoice({
  id,
  refs,
  value,
  onChange,
  noneLabel,
  disabled,
}: {
  id: string;
  refs: RemoteRefs | null;
  value: string;
  onChange: (value: string) => void;
  noneLabel: string;
  disabled?: boolean;
}) {
  if (refs && (refs.branches.length > 0 || refs.tags.length > 0)) {
    return (
      <NativeSelect id={id} label="Branch / tag" value={value} onChange={onChange}>
        <option value="">{noneLabel}</option>
        {refs.branches.length > 0 && (
          <optgroup label="Branches">
            {refs.branches.map((b) => (
              <option key={`b:${b}`} value={b}>
                {b}
              </option>
            ))}
          </optgroup>
        )}
        {refs.tags.length > 0 && (
          <optgroup label="Tags">
            {refs.tags.map((t) => (
              <option key={`t:${t}`} value={t}>
                {t}
              </option>
            ))}
          </optgroup>
        )}
      </NativeSelect>
    );
  }
  return <Input id={id} placeholder="main" value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)} />;
}

function AddSubmoduleBody({
  running,
  onCancel,
  onSubmit,
}: {
  running: boolean;
  onCancel: () => void;
  onSubmit: (url: string, path: string, branch: string | null) => unknown;
}) {
  const [url, setUrl] = useState("");
  const [path, setPath] = useState("");
  const [branch, setBranch] = useState("");
  const [refs, setRefs] = useState<RemoteRefs | null>(null);
  const [scanning, setScanning] = useState(false);
  const [scanFailed, setScanFailed] = useState(false);
  const pathRef = useRef(path);
  useEffect(() => {
    pathRef.current = path;
  });

  // One scan, 800 ms after the last change of a URL that looks complete.
  useEffect(() => {
    const typed = url.trim();
    if (!scannableUrl(typed)) return;
    let live = true;
    const t = window.setTimeout(() => {
      setScanning(true);
      lsRemoteRefs(typed).then(
        (found) => {
          if (!live) return;
          setRefs(found);
          if (pathRef.current === "") setPath(submodulePathFor(typed));
        },
        () => live && setScanFailed(true),
      ).finally(() => live && setScanning(false));
    }, 800);
    return () => {
      live = false;
      window.clearTimeout(t);
      setScanning(false);
    };
  }, [url]);

  const blocked = url.trim() === "" || path.trim() === "" || running || scanning;
  const submit = () => {
    if (blocked) return;
    void onSubmit(url.trim(), path.trim(), branch.trim() || null);
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>Add Submodule</DialogTitle>
        <DialogDescription>Link an external git repository as a submodule in this project.</DialogDescription>
      </DialogHeader>
      <Field label="Repository URL" htmlFor="submodule-url">
        <Input
          id="submodule-url"
          autoFocus
          placeholder="https://github.com/user/repo.git"
          value={url}
          disabled={running}
          onChange={(e) => {
            setUrl(e.target.value);
            setScanFailed(false);
          }}
        />
      </Field>
      {scanning && (
        <span className="flex items-center text-[11px] text-muted-foreground">
          <Spinner className="size-3" /> Scanning remote...
        </span>
      )}
      {scanFailed && <span className="text-[11px] text-destructive">Could not scan remote</span>}
      <Field label="Path" htmlFor="submodule-path">
        <Input
          id="submodule-path"
          placeholder="libs/my-library"
          value={path}
          disabled={scanning || running}
          onChange={(e) => setPath(e.target.value)}
        />
      </Field>
      <Field
        label={
          <>
            Branch / tag <span className="font-normal text-muted-foreground">(optional — defaults to pinned commit)</span>
          </>
        }
        htmlFor="submodule-branch"
      >
        <RefChoice id="submodule-branch" refs={refs} value={branch} onChange={setBranch} noneLabel="None (pin to current commit)" disabled={running} />
      </Field>
      <SubmitFooter onCancel={onCancel} cancelDisabled={running} disabled={blocked} onSubmit={submit}>
        {running ? (
          <>
            <Spinner className="size-3" /> Adding...
          </>
        ) : (
          "Add Submodule"
        )}
      </SubmitFooter>
    </>
  );
}

function ChangeBranchBody({
  submodule,
  running,
  onCancel,
  onSave,
}: {
  submodule: Submodule;
  running: boolean;
  onCancel: () => void;
  onSave: (branch: string) => unknown;
}) {
  const [branch, setBranch] = useState(submodule.branch ?? "");
  const [refs, setRefs] = useState<RemoteRefs | null>(null);
  // The body mounts with each opening, so the scan starts with it.
  const [scanning, setScanning] = useState(Boolean(submodule.url));

  useEffect(() => {
    if (!submodule.url) return;
    let live = true;
    lsRemoteRefs(submodule.url)
      .then((found) => live && setRefs(found), () => {})
      .finally(() => live && setScanning(false));
    return () => {
      live = false;
    };
  }, [submodule.url]);

  return (
    <>
      <DialogHeader>
        <DialogTitle>Change Branch</DialogTitle>
        <DialogDescription>
          Set the tracked branch for <code className="rounded-sm bg-muted px-1">{submodule.path}</code>
        </DialogDescription>
      </DialogHeader>
      {scanning && (
        <span className="flex items-center text-[11px] text-muted-foreground">
          <Spinner className="size-3" /> Scanning remote...
        </span>
      )}
      <Field label="Branch / tag" htmlFor="submodule-change-branch">
        <RefChoice id="submodule-change-branch" refs={refs} value={branch} onChange={setBranch} noneLabel="None (pin to commit)" disabled={running} />
      </Field>
      <SubmitFooter onCancel={onCancel} cancelDisabled={running} disabled={running} onSubmit={() => onSave(branch.trim())}>
        {running ? " Saving..." : "Save"}
      </SubmitFooter>
    </>
  );
}

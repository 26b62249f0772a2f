import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { checkInitDestination, initRepository, listGitignoreTemplates } from "@/data/setup";
import { errorMessage, reportError } from "@/lib/errors";
import { cn } from "@/lib/utils";
import { pickFolders } from "@/frame/pickFolders";
import { DestinationBlock, Field, useCloneDestination, useDefaultParent } from "./parts";
import { initArgs, initFolderMessage } from "./rules";

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  parent: string;
  onParentChange: (parent: string) => void;
  onCreated: (path: string) => void;
}

type FolderStatus = { kind: "idle" } | { kind: "checking" } | { kind: "ok" } | { kind: "problem"; message: string };

/** "Create Local Repository": a new folder, or git added to one that exists. */
export function CreateLocalDialog(props: Props) {
  const { open, onOpenChange } = props;
  const [busy, setBusy] = useState(false);
  return (
    <Dialog open={open} onOpenChange={(o) => !busy && onOpenChange(o)}>
      {open && <CreateLocalBody {...props} onBusyChange={setBusy} />}
    </Dialog>
  );
}

// Mounted for each opening, so every field starts afresh; the parent folder is the host's.
function CreateLocalBody({ onOpenChange, parent, onParentChange, onCreated, onBusyChange }: Props & { onBusyChange: (busy: boolean) => void }) {
  const [mode, setMode] = useState<"new" | "existing">("new");
  const [folder, setFolder] = useState("");
  const [existing, setExisting] = useState("");
  const [initialCommit, setInitialCommit] = useState(true);
  const [readme, setReadme] = useState(true);
  const [gitignoreTemplate, setGitignoreTemplate] = useState<string | null>(null);
  const [korvanerc, setKorvanerc] = useState(true);
  const [addRemote, setAddRemote] = useState(false);
  const [remoteUrl, setRemoteUrl] = useState("");
  const [creating, setCreating] = useState(false);

  useDefaultParent(onParentChange);
  useEffect(() => onBusyChange(creating), [creating, onBusyChange]);

  const destination = useCloneDestination(mode === "new" ? parent : "", folder, null);

  const existingPath = mode === "existing" ? existing.trim() : "";
  const [folderAnswer, setFolderAnswer] = useState<{ path: string; status: FolderStatus } | null>(null);
  useEffect(() => {
    if (existingPath === "") return;
    let live = true;
    const timer = setTimeout(() => {
      checkInitDestination(existingPath).then(
        (answer) => {
          if (!live) return;
          const message = initFolderMessage(answer);
          setFolderAnswer({ path: existingPath, status: message === null ? { kind: "ok" } : { kind: "problem", message } });
        },
        () => live && setFolderAnswer({ path: existingPath, status: { kind: "idle" } }),
      );
    }, 300);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [existingPath]);
  const existingStatus: FolderStatus =
    existingPath === "" ? { kind: "idle" } : folderAnswer?.path === existingPath ? folderAnswer.status : { kind: "checking" };

  const placeOk =
    mode === "new"
      ? parent.trim() !== "" && folder.trim() !== "" && destination?.kind === "valid"
      : existing.trim() !== "" && existingStatus.kind === "ok";
  const canCreate = !creating && placeOk && (!addRemote || remoteUrl.trim() !== "");
  const anyFile = readme || gitignoreTemplate !== null || korvanerc;

  const create = async () => {
    setCreating(true);
    try {
      const path = await initRepository(
        initArgs({ mode, parent, folder, existing, initialCommit, readme, gitignoreTemplate, korvanerc, addRemote, remoteUrl }),
      );
      onCreated(path);
    } catch (e) {
      reportError("Failed to create repository", e);
    } finally {
      setCreating(false);
    }
  };

  return (
    <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-[560px]">
        <DialogHeader>
          <DialogTitle>Create Local Repository</DialogTitle>
          <DialogDescription>Initialize a new git repository on your machine.</DialogDescription>
        </DialogHeader>

        <section className="grid gap-2">
          <h3 className="text-sm font-semibold">Location</h3>
          <div role="radiogroup" aria-label="Location" className="grid grid-cols-2 gap-2">
            {(
              [
                ["new", "Create new folder", "Pick a parent directory and name"],
                ["existing", "Initialize existing", "Add git to an existing folder"],
              ] as const
            ).map(([id, title, text]) => (
              <button
                key={id}
                type="button"
                role="radio"
                aria-checked={mode === id}
                onClick={() => setMode(id)}
                className={cn(
                  "grid gap-0.5 rounded-md border p-2.5 text-left text-sm",
                  mode === id ? "border-brand bg-brand/5" : "border-border hover:bg-accent",
                )}
              >
                <span className="font-medium">{title}</span>
                <span className="text-xs text-muted-foreground">{text}</span>
              </button>
            ))}
          </div>
          {mode === "new" ? (
            <DestinationBlock
              label="Parent directory"
              parent={parent}
              onParentChange={onParentChange}
              folder={folder}
              onFolderChange={setFolder}
              status={destination}
            />
          ) : (
            <div className="grid gap-1.5 text-sm">
              <span className="font-medium">Folder</span>
              <div className="flex gap-2">
                <Input
                  aria-label="Folder"
                  value={existing}
                  placeholder="Select a folder…"
                  onChange={(e) => setExisting(e.target.value)}
                  className="font-mono text-xs"
                />
                <Button
                  variant="outline"
                  onClick={async () => {
                    const [chosen] = await pickFolders("Folder");
                    if (chosen) setExisting(chosen);
                  }}
                >
                  Browse
                </Button>
              </div>
              <span aria-live="polite" className="min-h-4 text-xs">
                {existingStatus.kind === "checking" && <span className="text-muted-foreground">Checking…</span>}
                {existingStatus.kind === "ok" && <span className="text-green-600 dark:text-green-500">Ready to initialize</span>}
                {existingStatus.kind === "problem" && (
                  <span className="text-red-600 dark:text-red-500">{existingStatus.message}</span>
                )}
              </span>
            </div>
          )}
        </section>

        <section className="grid gap-2 text-sm">
          <h3 className="font-semibold">Initial Setup</h3>
          <Check label="Create initial commit" checked={initialCommit} onChange={setInitialCommit} />
          <div className="grid gap-2 pl-6">
            <Check label="README.md" checked={readme} onChange={setReadme} />
            <GitignorePicker value={gitignoreTemplate} onChange={setGitignoreTemplate} />
            <Check
              label=".korvanerc"
              checked={korvanerc}
              onChange={setKorvanerc}
              text="Korvane configuration file — stores protected branches, remote preferences, and other repo-specific settings."
            />
          </div>
          {!initialCommit && anyFile && (
            <p className="text-xs text-muted-foreground">Files will be created on disk but left untracked (no commit).</p>
          )}
        </section>

        <section className="grid gap-2 text-sm">
          <h3 className="font-semibold">Remote</h3>
          <div className="flex items-center gap-2">
            <Switch aria-label="Add remote origin" checked={addRemote} onCheckedChange={setAddRemote} />
            <span>Add remote origin</span>
          </div>
          {addRemote && (
            <Field label="Remote URL">
              <Input
                value={remoteUrl}
                spellCheck={false}
                placeholder="https://github.com/owner/repo.git or git@github.com:owner/repo.git"
                onChange={(e) => setRemoteUrl(e.target.value)}
                className="font-mono text-xs"
              />
            </Field>
          )}
        </section>

        <DialogFooter>
          <Button variant="outline" disabled={creating} onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button variant="brand" disabled={!canCreate} onClick={() => void create()}>
            Create repository
          </Button>
        </DialogFooter>

        {creating && (
          <div
            role="status"
            className="absolute inset-0 z-10 flex flex-col items-center justify-center gap-3 rounded-lg bg-background/95"
          >
            <Spinner className="size-8 text-brand" />
            <p className="font-medium">Creating repository…</p>
          </div>
        )}
      </DialogContent>
  );
}

function Check({ label, checked, onChange, text }: { label: string; checked: boolean; onChange: (v: boolean) => void; text?: string }) {
  return (
    <label className="flex items-start gap-2">
      <Checkbox checked={checked} onCheckedChange={(v) => onChange(v === true)} className="mt-0.5" />
      <span className="grid">
        <span>{label}</span>
        {text && <span className="text-xs text-muted-foreground">{text}</span>}
      </span>
    </label>
  );
}

/** ".gitignore template": None or one of GitHub's templates, filtered by a typed text. */
export function GitignorePicker({ value, onChange }: { value: string | null; onChange: (v: string | null) => void }) {
  const [listOpen, setListOpen] = useState(false);
  const [templates, setTemplates] = useState<string[] | null>(null);
  // Why the list could not be had (no network, GitHub refusing): said, with a way to ask again,
  // rather than passed off as an empty list.
  const [loadError, setLoadError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [filter, setFilter] = useState("");
  useEffect(() => {
    if (!listOpen || templates !== null || loadError !== null) return;
    let current = true;
    listGitignoreTemplates().then(
      (list) => current && setTemplates(list),
      (e: unknown) => current && setLoadError(errorMessage(e)),
    );
    return () => {
      current = false;
    };
  }, [listOpen, templates, loadError, attempt]);
  const shown = (templates ?? []).filter((t) => t.toLowerCase().includes(filter.trim().toLowerCase()));
  return (
    <div className="grid gap-1">
      <div className="flex items-center gap-2">
        <span>.gitignore template</span>
        <Button size="sm" variant="outline" aria-label=".gitignore template" onClick={() => setListOpen((o) => !o)}>
          {value ?? "None"}
        </Button>
        {value && (
          <Button size="sm" variant="ghost" aria-label="Clear .gitignore template" onClick={() => onChange(null)}>
            ✕
          </Button>
        )}
      </div>
      {listOpen && (
        <div className="grid gap-1 rounded-md border border-border p-2">
          <Input value={filter} placeholder="Search templates…" onChange={(e) => setFilter(e.target.value)} className="h-7 text-xs" />
          <div role="listbox" aria-label=".gitignore templates" className="max-h-40 overflow-y-auto text-xs">
            {loadError !== null ? (
              <div role="alert" className="grid gap-1 px-2 py-1">
                <p className="text-destructive">Templates could not be loaded: {loadError}</p>
                <Button
                  size="sm"
                  variant="outline"
                  className="h-6 w-fit text-xs"
                  onClick={() => {
                    setLoadError(null);
                    setAttempt((n) => n + 1);
                  }}
                >
                  Retry
                </Button>
              </div>
            ) : templates === null ? (
              <Spinner />
            ) : (
              <>
                {["None", ...shown].map((t) => (
                  <div
                    key={t}
                    role="option"
                    aria-selected={(value ?? "None") === t}
                    onClick={() => {
                      onChange(t === "None" ? null : t);
                      setListOpen(false);
                    }}
                    className="cursor-default rounded-sm px-2 py-1 hover:bg-accent"
                  >
                    {t}
                  </div>
                ))}
                {shown.length === 0 && <p className="px-2 py-1 text-muted-foreground">No templates found</p>}
              </>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

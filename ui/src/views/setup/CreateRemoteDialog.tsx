import { useEffect, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { Textarea } from "@/components/ui/textarea";
import {
  authenticatedUser,
  checkGithubRepoAvailable,
  createGithubRepository,
  listGithubOrgs,
  listLicenseTemplates,
} from "@/data/setup";
import { reportError } from "@/lib/errors";
import type { GithubRepoSummary } from "@/lib/types";
import { cn } from "@/lib/utils";
import { GitignorePicker } from "./CreateLocalDialog";
import { CloneProgressOverlay, DestinationBlock, Field, OwnerSelect, useCloneDestination, useDefaultParent } from "./parts";
import { DEFAULT_ADVANCED, DESCRIPTION_LIMIT, githubCloneAddress, joinDestination, repoNameProblem } from "./rules";
import { useCloneRun } from "./useCloneRun";

interface Props {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  parent: string;
  onParentChange: (parent: string) => void;
  /** The new repository was cloned and is to be opened. */
  onOpenClone: (path: string) => void;
}

export function CreateRemoteDialog(props: Props) {
  const { open, onOpenChange } = props;
  const [busy, setBusy] = useState(false);
  return (
    <Dialog open={open} onOpenChange={(o) => !busy && onOpenChange(o)}>
      {open && <CreateRemoteBody {...props} onBusyChange={setBusy} />}
    </Dialog>
  );
}

type Availability = { name: string; owner: string; state: "checking" | "available" | "taken" | "idle" };

// Mounted for each opening, so every field starts afresh; the parent folder is the host's.
function CreateRemoteBody({
  onOpenChange,
  parent,
  onParentChange,
  onOpenClone,
  onBusyChange,
}: Props & { onBusyChange: (busy: boolean) => void }) {
  const [login, setLogin] = useState<string | null>(null);
  const [orgs, setOrgs] = useState<string[]>([]);
  const [org, setOrg] = useState<string | null>(null);
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [isPrivate, setPrivate] = useState(false);
  const [readme, setReadme] = useState(false);
  const [gitignoreTemplate, setGitignoreTemplate] = useState<string | null>(null);
  const [licenses, setLicenses] = useState<{ key: string; name: string }[]>([]);
  const [license, setLicense] = useState<string | null>(null);
  const [protocol, setProtocol] = useState<"https" | "ssh">("ssh");
  const [cloneAfter, setCloneAfter] = useState(true);
  const [openAfter, setOpenAfter] = useState(true);
  const [folder, setFolder] = useState("");
  const [folderEdited, setFolderEdited] = useState(false);
  const [creating, setCreating] = useState(false);
  const [created, setCreated] = useState<GithubRepoSummary | null>(null);
  const run = useCloneRun();

  useDefaultParent(onParentChange);
  useEffect(() => {
    let live = true;
    authenticatedUser().then((u) => live && u !== "" && setLogin(u), () => {});
    listLicenseTemplates().then(
      (list) =>
        live &&
        setLicenses(
          list.filter(
            (l): l is { key: string; name: string } =>
              typeof (l as { key?: unknown }).key === "string" && typeof (l as { name?: unknown }).name === "string",
          ),
        ),
      () => {},
    );
    listGithubOrgs().then(
      (list) =>
        live && setOrgs(list.map((o) => (o as { login?: unknown }).login).filter((l): l is string => typeof l === "string")),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const busy = creating || run.progress !== null;
  useEffect(() => onBusyChange(busy), [busy, onBusyChange]);

  const nameProblem = repoNameProblem(name);
  const owner = org ?? login;

  // Whether the name is free, 500 ms after the name or the owner changes.
  const [availability, setAvailability] = useState<Availability | null>(null);
  const checkable = name !== "" && nameProblem === null && owner !== null;
  useEffect(() => {
    if (!checkable || owner === null) return;
    let live = true;
    const timer = setTimeout(() => {
      checkGithubRepoAvailable(owner, name).then(
        (free) => live && setAvailability({ name, owner, state: free ? "available" : "taken" }),
        () => live && setAvailability({ name, owner, state: "idle" }),
      );
    }, 500);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [checkable, owner, name]);
  const available: Availability["state"] = !checkable
    ? "idle"
    : availability?.name === name && availability.owner === owner
      ? availability.state
      : "checking";

  const folderName = folderEdited ? folder : name;
  const destination = useCloneDestination(cloneAfter ? parent : "", folderName, run.settled);
  const destinationOk = parent.trim() !== "" && folderName.trim() !== "" && destination?.kind === "valid";
  const canCreate =
    !busy &&
    name !== "" &&
    nameProblem === null &&
    available !== "taken" &&
    available !== "checking" &&
    (!cloneAfter || destinationOk);

  const cloneCreated = async (repo: GithubRepoSummary) => {
    const url = protocol === "ssh" ? repo.sshUrl : repo.cloneUrl;
    const path = await run.start(url, joinDestination(parent, folderName), DEFAULT_ADVANCED);
    if (path === null) return;
    onOpenChange(false);
    if (openAfter) onOpenClone(path);
  };

  const create = async () => {
    setCreating(true);
    let repo: GithubRepoSummary;
    try {
      repo = await createGithubRepository({
        name,
        description: description.trim() === "" ? null : description.trim(),
        private: isPrivate,
        owner: org,
        autoInit: readme || gitignoreTemplate !== null || license !== null,
        gitignoreTemplate,
        licenseTemplate: license,
      });
    } catch (e) {
      reportError("Failed to create repository", e);
      return;
    } finally {
      setCreating(false);
    }
    setCreated(repo);
    toast("Repository created", { description: `${org ?? login ?? "your account"}/${name}` });
    if (!cloneAfter) {
      onOpenChange(false);
      return;
    }
    await cloneCreated(repo);
  };

  return (
    <DialogContent className="max-h-[90vh] overflow-y-auto sm:max-w-[580px]">
      <DialogHeader>
        <DialogTitle>Create Repository</DialogTitle>
        <DialogDescription>Create a new repository on GitHub.</DialogDescription>
      </DialogHeader>

      <section className="grid gap-2 text-sm">
        <h3 className="font-semibold">General</h3>
        <div className="flex items-end gap-2">
          <Field label="Owner">
            <OwnerSelect value={org} onChange={setOrg} login={login} orgs={orgs} className="h-9" />
          </Field>
          <span className="pb-2 text-muted-foreground">/</span>
          <div className="flex-1">
            <Field label="Repository name">
              <Input
                autoFocus
                value={name}
                placeholder="my-repository"
                onChange={(e) => setName(e.target.value)}
                className={cn(nameProblem && "border-red-600")}
              />
            </Field>
          </div>
        </div>
        <p aria-live="polite" className="min-h-4 text-xs">
          {nameProblem ? (
            <span className="text-red-600 dark:text-red-500">{nameProblem}</span>
          ) : available === "checking" ? (
            <Spinner label="Checking the name" />
          ) : available === "available" ? (
            <span className="text-green-600 dark:text-green-500">Name is available</span>
          ) : available === "taken" ? (
            <span className="text-red-600 dark:text-red-500">Name is already taken</span>
          ) : null}
        </p>
        <label className="grid gap-1.5">
          <span className="flex justify-between">
            <span className="font-medium">
              Description <span className="font-normal text-muted-foreground">(optional)</span>
            </span>
            <span className="text-xs text-muted-foreground">
              {description.length}/{DESCRIPTION_LIMIT}
            </span>
          </span>
          <Textarea
            value={description}
            rows={2}
            placeholder="Short description of your repository"
            onChange={(e) => setDescription(e.target.value.slice(0, DESCRIPTION_LIMIT))}
          />
        </label>
      </section>

      <section className="grid gap-2 text-sm">
        <h3 className="font-semibold">Visibility</h3>
        <div role="radiogroup" aria-label="Visibility" className="grid grid-cols-2 gap-2">
          {(
            [
              [false, "Public", "Anyone can see this repository"],
              [true, "Private", "Only you and collaborators"],
            ] as const
          ).map(([value, title, text]) => (
            <button
              key={title}
              type="button"
              role="radio"
              aria-checked={isPrivate === value}
              onClick={() => setPrivate(value)}
              className={cn(
                "grid gap-0.5 rounded-md border p-2.5 text-left",
                isPrivate === value ? "border-brand bg-brand/5" : "border-border hover:bg-accent",
              )}
            >
              <span className="font-medium">{title}</span>
              <span className="text-xs text-muted-foreground">{text}</span>
            </button>
          ))}
        </div>
      </section>

      <section className="grid gap-2 text-sm">
        <h3 className="font-semibold">Initialise repository</h3>
        <label className="flex items-center gap-2">
          <Checkbox checked={readme} onCheckedChange={(v) => setReadme(v === true)} />
          Add a README.md
        </label>
        <GitignorePicker value={gitignoreTemplate} onChange={setGitignoreTemplate} />
        <label className="flex items-center gap-2">
          <span>License</span>
          <select
            value={license ?? ""}
            onChange={(e) => setLicense(e.target.value === "" ? null : e.target.value)}
            className="h-8 rounded-md border border-input bg-background px-2 text-sm"
          >
            <option value="">None</option>
            {licenses.map((l) => (
              <option key={l.key} value={l.key}>
                {l.name}
              </option>
            ))}
          </select>
        </label>
        {!readme && (gitignoreTemplate !== null || license !== null) && (
          <p className="text-xs text-muted-foreground">
            .gitignore and license templates require initialisation — README.md will be created automatically.
          </p>
        )}
      </section>

      <section className="grid gap-2 text-sm">
        <h3 className="font-semibold">Local Setup</h3>
        <div className="flex items-center gap-2">
          <Switch aria-label="Clone to my machine after creation" checked={cloneAfter} onCheckedChange={setCloneAfter} />
          <span>Clone to my machine after creation</span>
        </div>
        {cloneAfter && (
          <>
            <div className="flex items-center gap-2">
              <span className="font-medium">Protocol:</span>
              {(["https", "ssh"] as const).map((p) => (
                <Button key={p} size="sm" variant={protocol === p ? "secondary" : "ghost"} onClick={() => setProtocol(p)}>
                  {p.toUpperCase()}
                </Button>
              ))}
            </div>
            {name !== "" && (
              <Input
                readOnly
                aria-label="Clone address"
                value={githubCloneAddress(owner ?? "owner", name, protocol)}
                className="font-mono text-xs"
              />
            )}
            <DestinationBlock
              label="Clone to"
              parent={parent}
              onParentChange={onParentChange}
              folder={folderName}
              onFolderChange={(f) => {
                setFolderEdited(true);
                setFolder(f);
              }}
              status={destination}
            />
            <div className="flex items-center gap-2">
              <Switch aria-label="Open in Korvane after cloning" checked={openAfter} onCheckedChange={setOpenAfter} />
              <span>Open in Korvane after cloning</span>
            </div>
          </>
        )}
      </section>

      <DialogFooter>
        <Button variant="outline" disabled={busy} onClick={() => onOpenChange(false)}>
          Cancel
        </Button>
        <Button variant="brand" disabled={!canCreate} onClick={() => void create()}>
          {creating ? "Creating…" : "Create repository"}
        </Button>
      </DialogFooter>

      {creating && (
        <div role="status" className="absolute inset-0 z-10 flex flex-col items-center justify-center gap-3 rounded-lg bg-background/95">
          <Spinner className="size-8 text-brand" />
          <p className="font-medium">Creating repository…</p>
        </div>
      )}
      {run.progress && (
        <CloneProgressOverlay
          progress={run.progress}
          onCancel={run.cancel}
          onRetry={() => created && void cloneCreated(created)}
        />
      )}
    </DialogContent>
  );
}

import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import {
  addRemote,
  authenticatedUser,
  forkGithubRepository,
  globalSetting,
  listGithubOrgs,
  pollRepoAccessible,
} from "@/data/setup";
import { notifyWarning, reportError } from "@/lib/errors";
import { cn } from "@/lib/utils";
import { AdvancedCloneOptions } from "./AdvancedCloneOptions";
import { ForkTargetBox } from "./ForkTargetBox";
import { GithubBrowser, type GithubRepo } from "./GithubBrowser";
import { CloneProgressOverlay, DestinationBlock, Field, useCloneDestination, useDefaultParent } from "./parts";
import { DEFAULT_ADVANCED, joinDestination, type AdvancedOptions } from "./rules";
import { useCloneRun } from "./useCloneRun";
import { useUrlCheck } from "./useUrlCheck";

export type CloneTab = "github" | "url";

interface Props {
  open: boolean;
  tab: CloneTab;
  onOpenChange: (open: boolean) => void;
  /** The parent folder, kept by the host from one opening to the next. */
  parent: string;
  onParentChange: (parent: string) => void;
  /** A clone ended well: the host opens its tab. */
  onCloned: (path: string, toast: { title: string; description: string }) => void;
}

export function CloneDialog(props: Props) {
  const { open, onOpenChange } = props;
  const [busy, setBusy] = useState(false);
  return (
    <Dialog open={open} onOpenChange={(o) => !busy && onOpenChange(o)}>
      {open && <CloneDialogBody {...props} onBusyChange={setBusy} />}
    </Dialog>
  );
}

// Mounted for each opening, so every field starts afresh; the parent folder is the host's.
function CloneDialogBody({ tab: requestedTab, parent, onParentChange, onCloned, onBusyChange }: Props & { onBusyChange: (busy: boolean) => void }) {
  const [tab, setTab] = useState<CloneTab>(requestedTab);
  const [url, setUrl] = useState("");
  const [selected, setSelected] = useState<GithubRepo | null>(null);
  const [selectedOwn, setSelectedOwn] = useState(false);
  const [login, setLogin] = useState<string | null>(null);
  const [forkMode, setForkMode] = useState(false);
  const [forkState, setForkState] = useState<"idle" | "forking" | "polling">("idle");
  const [orgs, setOrgs] = useState<string[]>([]);
  const [forkTarget, setForkTarget] = useState<string | null>(null);
  const [protocol, setProtocol] = useState<"https" | "ssh">("https");
  const [folder, setFolder] = useState("");
  const [advanced, setAdvanced] = useState<AdvancedOptions>(DEFAULT_ADVANCED);
  const run = useCloneRun();

  // The stored defaults, once per opening; failures leave what is there.
  useDefaultParent(onParentChange);
  useEffect(() => {
    let live = true;
    authenticatedUser().then(
      (user) => live && user !== "" && setLogin(user),
      () => {},
    );
    globalSetting("preferredCloneProtocol").then(
      (p) => live && (p === "ssh" || p === "https") && setProtocol(p),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  // The typed address: its form at once, then the remote 500 ms after the last keystroke.
  const typed = url.trim();
  const urlCheck = useUrlCheck(typed, setFolder);

  const destination = useCloneDestination(parent, folder, run.settled);
  const stoppingHere = run.stopping !== null && run.stopping === joinDestination(parent, folder);

  const address =
    tab === "url"
      ? urlCheck.kind === "valid"
        ? url.trim()
        : null
      : selected
        ? protocol === "ssh"
          ? selected.sshUrl
          : selected.cloneUrl
        : null;
  const busy = run.progress !== null;
  useEffect(() => onBusyChange(busy || forkState !== "idle"), [busy, forkState, onBusyChange]);
  const canClone =
    !busy &&
    !stoppingHere &&
    address !== null &&
    parent.trim() !== "" &&
    folder.trim() !== "" &&
    destination?.kind === "valid";

  const forkAvailable = tab === "github" && selected !== null && login !== null && !selectedOwn;
  const forking = forkMode && forkAvailable;
  const addressOf = (repo: GithubRepo) => (protocol === "ssh" ? repo.sshUrl : repo.cloneUrl);
  const canFork =
    forkState === "idle" &&
    !busy &&
    !stoppingHere &&
    selected !== null &&
    parent.trim() !== "" &&
    folder.trim() !== "" &&
    destination?.kind === "valid";

  useEffect(() => {
    if (!forking) return;
    let live = true;
    listGithubOrgs().then(
      (list) =>
        live &&
        setOrgs(list.map((o) => (o as { login?: unknown }).login).filter((l): l is string => typeof l === "string")),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [forking]);

  const clone = async () => {
    if (!address) return;
    const skippedLfs = advanced.skipLfs;
    const path = await run.start(address, joinDestination(parent, folder), advanced);
    if (path === null) return;
    onCloned(path, {
      title: "Repository cloned",
      description: skippedLfs ? `${path} (LFS objects skipped — pull from toolbar)` : path,
    });
  };

  // Fork, wait until GitHub serves the fork, clone it, and keep the original as "upstream".
  const forkAndClone = async () => {
    const source = selected;
    if (!source) return;
    setForkState("forking");
    let fork: GithubRepo;
    try {
      fork = await forkGithubRepository(source.owner, source.name, forkTarget);
    } catch (e) {
      reportError("Fork failed", e);
      setForkState("idle");
      return;
    }
    setForkState("polling");
    try {
      if (!(await pollRepoAccessible(fork.fullName))) {
        notifyWarning("Fork is still being created", "Try cloning in a moment");
        setForkState("idle");
        return;
      }
    } catch (e) {
      reportError("Could not verify fork", e);
      setForkState("idle");
      return;
    }
    setForkState("idle");
    const path = await run.start(addressOf(fork), joinDestination(parent, folder), advanced);
    if (path === null) return;
    await addRemote(path, "upstream", addressOf(source)).catch(() => {});
    onCloned(path, { title: "Forked & cloned", description: fork.fullName });
  };

  const cancel = () => {
    run.cancel();
    setForkState("idle");
  };

  return (
    <DialogContent className="sm:max-w-[560px]" onInteractOutside={(e) => busy && e.preventDefault()}>
        <DialogHeader>
          <DialogTitle>Clone Repository</DialogTitle>
          <DialogDescription>Browse GitHub repositories or enter a URL to clone.</DialogDescription>
        </DialogHeader>

        <div role="tablist" aria-label="Clone source" className="flex gap-1 rounded-md bg-muted p-1 text-sm">
          {(
            [
              ["github", "GitHub"],
              ["url", "URL"],
            ] as const
          ).map(([id, title]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              onClick={() => setTab(id)}
              className={cn(
                "flex-1 rounded-sm px-3 py-1 font-medium",
                tab === id ? "bg-background shadow-sm" : "text-muted-foreground hover:text-foreground",
              )}
            >
              {title}
            </button>
          ))}
        </div>

        {tab === "github" ? (
          <GithubBrowser
            selected={selected}
            login={login}
            onSelect={(repo, own) => {
              setSelected(repo);
              setSelectedOwn(own);
              setFolder(repo?.name ?? "");
            }}
          />
        ) : (
          <Field
            label="Repository URL"
            hint={
              <span aria-live="polite" className="min-h-4 text-xs">
                {urlCheck.kind === "checking" && (
                  <span className="flex items-center gap-1.5 text-muted-foreground">
                    <Spinner /> Validating...
                  </span>
                )}
                {urlCheck.kind === "valid" && (
                  <span className="text-green-600 dark:text-green-500">Valid repository: {urlCheck.name}</span>
                )}
                {urlCheck.kind === "invalid" && <span className="text-red-600 dark:text-red-500">{urlCheck.message}</span>}
              </span>
            }
          >
            <Input
              value={url}
              autoFocus
              spellCheck={false}
              placeholder="https://github.com/owner/repo.git or git@github.com:owner/repo.git"
              onChange={(e) => {
                setUrl(e.target.value);
                if (e.target.value.trim() === "") setFolder("");
              }}
              className="font-mono text-xs"
            />
          </Field>
        )}

        <DestinationBlock
          label="Clone to"
          parent={parent}
          onParentChange={onParentChange}
          folder={folder}
          onFolderChange={setFolder}
          status={destination}
          note={stoppingHere ? "Removing the cancelled clone…" : null}
        />

        {tab === "github" && selected && (
          <div className="grid gap-1.5 text-sm">
            <div className="flex items-center gap-2">
              <span className="font-medium">Protocol:</span>
              {(["https", "ssh"] as const).map((p) => (
                <Button key={p} size="sm" variant={protocol === p ? "secondary" : "ghost"} onClick={() => setProtocol(p)}>
                  {p.toUpperCase()}
                </Button>
              ))}
            </div>
            <Input
              readOnly
              aria-label="Clone address"
              value={address ?? ""}
              onClick={(e) => e.currentTarget.select()}
              className="font-mono text-xs"
            />
          </div>
        )}

        <AdvancedCloneOptions advanced={advanced} setAdvanced={setAdvanced} />

        {forking && selected && (
          <ForkTargetBox selected={selected} forkTarget={forkTarget} onForkTargetChange={setForkTarget} login={login} orgs={orgs} />
        )}

        <DialogFooter>
          {forking ? (
            <>
              <Button variant="outline" disabled={forkState !== "idle" || busy} onClick={() => setForkMode(false)}>
                Just Clone
              </Button>
              <Button variant="brand" disabled={!canFork} onClick={() => void forkAndClone()}>
                {forkState === "forking" ? "Forking…" : forkState === "polling" ? "Waiting for fork…" : "Fork & Clone"}
              </Button>
            </>
          ) : (
            <>
              {forkAvailable && (
                <Button variant="outline" disabled={busy} onClick={() => setForkMode(true)}>
                  Fork & Clone
                </Button>
              )}
              <Button variant="brand" disabled={!canClone} onClick={() => void clone()}>
                Clone
              </Button>
            </>
          )}
        </DialogFooter>

        {forkState !== "idle" && (
          <div role="status" className="absolute inset-0 z-10 flex flex-col items-center justify-center gap-3 rounded-lg bg-background/95">
            <Spinner className="size-8 text-brand" />
            <p className="font-medium">{forkState === "forking" ? "Forking repository…" : "Waiting for fork to be ready…"}</p>
          </div>
        )}
        {run.progress && (
          <CloneProgressOverlay
            progress={run.progress}
            onCancel={cancel}
            onRetry={() => void (forking ? forkAndClone() : clone())}
          />
        )}
      </DialogContent>
  );
}

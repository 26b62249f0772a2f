// Transferring the repository to another owner: choose or name the owner, confirm with the full
// name, then send, wait until GitHub serves it under the new owner, and point the remotes there.

import { AlertTriangle, Check, Loader2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { notifySuccess, notifyWarning, reportError } from "@/lib/errors";
import { readGithubOrgs, readGithubUser, transferRepository, waitForTransfer } from "@/data/repoSettings";
import { announceRefresh } from "@/lib/refresh";
import type * as T from "@/lib/types";
import { cn } from "@/lib/utils";
import { ConfirmNameField } from "./DangerZone";
import { rewriteRemotes } from "./remotes";
import { confirmationMatches, dangerTexts } from "./rules";

type Phase = "idle" | "transferring" | "verifying" | "updating";
type Mode = "mine" | "named";
interface Owner {
  login: string;
  type: "User" | "Organization";
  avatarUrl?: string;
}

const STEPS: { phase: Phase; line: string; detail: (target: string) => string }[] = [
  { phase: "transferring", line: "Initiating transfer...", detail: () => "Sending transfer request to GitHub" },
  { phase: "verifying", line: "Verifying transfer...", detail: (target) => `Waiting for ${target} to be accessible` },
  { phase: "updating", line: "Updating remote URLs...", detail: () => "Updating local git remote URLs to point to the new owner" },
];

function orgOf(value: unknown): Owner | null {
  if (typeof value !== "object" || value === null) return null;
  const o = value as Record<string, unknown>;
  if (typeof o.login !== "string") return null;
  return { login: o.login, type: "Organization", avatarUrl: typeof o.avatar_url === "string" ? o.avatar_url : undefined };
}

export function TransferDialog({
  repoPath,
  settings,
  onClose,
  reload,
}: {
  repoPath: string;
  settings: T.GithubRepoSettings;
  onClose: () => void;
  reload: () => Promise<void>;
}) {
  const texts = dangerTexts("transfer", settings);
  const [oldOwner, name] = [settings.fullName.split("/")[0] ?? "", settings.name];
  const [mode, setMode] = useState<Mode>("mine");
  const [typed, setTyped] = useState("");
  const [picked, setPicked] = useState<Owner | null>(null);
  const [phase, setPhase] = useState<Phase>("idle");

  // "mine": the organisations the user belongs to (the user's own account is no organisation:
  // it is named under "Specify an organization or username")
  const [loadingOwners, setLoadingOwners] = useState(true);
  const [orgs, setOrgs] = useState<Owner[]>([]);
  const [search, setSearch] = useState("");
  useEffect(() => {
    let live = true;
    void readGithubOrgs(repoPath)
      .catch(() => [] as unknown[])
      .then((list) => {
        if (!live) return;
        setOrgs(list.map(orgOf).filter((o): o is Owner => o !== null && o.login.toLowerCase() !== oldOwner.toLowerCase()));
        setLoadingOwners(false);
      });
    return () => {
      live = false;
    };
  }, [repoPath, oldOwner]);

  // "named": any user or organisation, looked up after a pause in typing
  const [username, setUsername] = useState("");
  const wanted = username.trim();
  const [looked, setLooked] = useState<{ name: string; owner: Owner | null } | null>(null);
  useEffect(() => {
    if (mode !== "named" || wanted === "") return;
    let live = true;
    const timer = setTimeout(() => {
      readGithubUser(repoPath, wanted)
        .then((user) => live && setLooked({ name: wanted, owner: { login: user.login, type: user.type === "Organization" ? "Organization" : "User" } }))
        .catch(() => live && setLooked({ name: wanted, owner: null }));
    }, 500);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [repoPath, wanted, mode]);
  const lookup = mode !== "named" || wanted === "" ? "idle" : looked?.name !== wanted ? "checking" : looked.owner ? "found" : "missing";
  const owner = mode === "mine" ? picked : lookup === "found" ? (looked?.owner ?? null) : null;

  const switchMode = (next: Mode) => {
    setMode(next);
    setPicked(null);
    setUsername("");
    setSearch("");
  };

  const running = phase !== "idle";
  const canRun = !running && confirmationMatches(typed, settings.fullName) && owner !== null && owner.login.trim() !== "";

  const transfer = async () => {
    if (!owner) return;
    const newOwner = owner.login;
    const target = `${newOwner}/${name}`;
    setPhase("transferring");
    try {
      try {
        await transferRepository(repoPath, newOwner, typed);
      } catch (error) {
        reportError("Failed to transfer repository", error);
        return;
      }
      setPhase("verifying");
      const done = await waitForTransfer(repoPath, target).catch(() => false);
      if (!done) {
        notifySuccess(
          "Transfer initiated",
          `Transfer to ${newOwner} is pending approval. Remote URLs have not been updated — you'll need to update them once the transfer is accepted.`,
        );
        onClose();
        return;
      }
      let counted = "";
      let failed: string[] = [];
      if (newOwner.toLowerCase() !== oldOwner.toLowerCase()) {
        setPhase("updating");
        try {
          const rewrite = await rewriteRemotes(repoPath, settings.fullName, target);
          failed = rewrite.failed;
          const n = rewrite.updated.length;
          if (n > 0) counted = n === 1 ? "1 remote URL updated." : `${n} remote URLs updated.`;
        } catch {
          failed = ["(remotes could not be listed)"];
        }
      }
      const description = `Transferred to ${target}. ${counted}`.trim();
      if (failed.length > 0) {
        notifyWarning("Repository transferred", `${description} Could not update ${failed.join(", ")} — you may need to update ${failed.length === 1 ? "it" : "them"} manually.`);
      } else {
        notifySuccess("Repository transferred", description);
      }
      onClose();
      void announceRefresh(repoPath, "mutation", ["sidebar-core", "status", "log"]);
      await reload();
    } finally {
      setPhase("idle");
    }
  };

  const q = search.toLowerCase();
  const mine: Owner[] = orgs.filter((o) => o.login.toLowerCase().includes(q));

  return (
    <Dialog open onOpenChange={(o) => !o && !running && onClose()}>
      <DialogContent className="sm:max-w-lg" hideClose={running} onEscapeKeyDown={(e) => running && e.preventDefault()}>
        <DialogHeader>
          <DialogTitle>{texts.title}</DialogTitle>
          <DialogDescription>{texts.body}</DialogDescription>
        </DialogHeader>
        <div className="flex gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-[12px]">
          <AlertTriangle className="mt-0.5 size-3.5 shrink-0 text-amber-600" />
          <div className="space-y-1">
            <p>To understand admin access, teams, issue assignments, and redirects after a repository is transferred, see GitHub Help.</p>
            <p>Transferring may be delayed until the new owner approves the transfer.</p>
          </div>
        </div>
        <fieldset className="space-y-2" disabled={running}>
          <legend className="text-[12px] font-medium">New owner</legend>
          <label className="flex items-center gap-2 text-[12px]">
            <input type="radio" name="transfer-owner" checked={mode === "mine"} onChange={() => switchMode("mine")} />
            Select one of my organizations
          </label>
          {mode === "mine" && (
            <div className="ml-5 rounded-md border">
              {loadingOwners ? (
                <p className="px-2 py-1.5 text-[12px] text-muted-foreground">Loading...</p>
              ) : (
                <>
                  <div className="border-b px-2 py-1.5 text-[12px]">{owner ? owner.login : <span className="text-muted-foreground">Choose an owner</span>}</div>
                  <Input placeholder="Search owners" value={search} onChange={(e) => setSearch(e.target.value)} className="h-8 rounded-none border-0 border-b text-[12px]" />
                  <ul role="listbox" aria-label="Owners" className="max-h-40 overflow-auto py-1">
                    {mine.map((o) => (
                      <li
                        key={`${o.type}:${o.login}`}
                        role="option"
                        aria-selected={owner?.login === o.login}
                        className="flex cursor-default items-center gap-2 px-2 py-1 text-[12px] hover:bg-accent"
                        onClick={() => setPicked(o)}
                      >
                        <Check className={cn("size-3.5", owner?.login === o.login ? "opacity-100" : "opacity-0")} />
                        {o.avatarUrl && <img src={o.avatarUrl} alt="" className="size-4 rounded-sm" />}
                        {o.login}
                      </li>
                    ))}
                    {mine.length === 0 && <li className="px-2 py-1 text-[12px] text-muted-foreground">No matching owners found.</li>}
                  </ul>
                </>
              )}
            </div>
          )}
          <label className="flex items-center gap-2 text-[12px]">
            <input type="radio" name="transfer-owner" checked={mode === "named"} onChange={() => switchMode("named")} />
            Specify an organization or username
          </label>
          {mode === "named" && (
            <div className="ml-5 space-y-1">
              <Input aria-label="Organization or username" placeholder="username or org" value={username} onChange={(e) => setUsername(e.target.value)} className="h-8 text-[12px]" />
              {lookup === "checking" && <p className="text-[11px] text-muted-foreground">Checking...</p>}
              {lookup === "found" && owner && (
                <p className="flex items-center gap-1 text-[11px] text-green-600">
                  <Check className="size-3" /> {owner.type} found
                </p>
              )}
              {lookup === "missing" && (
                <p className="flex items-center gap-1 text-[11px] text-destructive">
                  <X className="size-3" /> User or organization not found
                </p>
              )}
            </div>
          )}
        </fieldset>
        <ConfirmNameField fullName={settings.fullName} value={typed} onChange={setTyped} disabled={running} />
        <DialogFooter>
          <Button variant="outline" size="sm" onClick={onClose} disabled={running}>
            Cancel
          </Button>
          <Button variant="destructive" size="sm" disabled={!canRun} onClick={() => void transfer()}>
            {texts.confirm}
          </Button>
        </DialogFooter>
        {running && <TransferOverlay phase={phase} target={`${owner?.login ?? ""}/${name}`} />}
      </DialogContent>
    </Dialog>
  );
}

function TransferOverlay({ phase, target }: { phase: Phase; target: string }) {
  const at = STEPS.findIndex((s) => s.phase === phase);
  const step = STEPS[at];
  return (
    <div className="absolute inset-0 z-10 flex flex-col items-center justify-center gap-2 rounded-lg bg-background/95" role="status">
      <Loader2 className="size-6 animate-spin text-muted-foreground" />
      <p className="text-[13px] font-medium">{step?.line}</p>
      <p className="text-[12px] text-muted-foreground">{step?.detail(target)}</p>
      <div className="flex gap-1.5">
        {STEPS.map((s, i) => (
          <span key={s.phase} className={cn("size-2 rounded-full", i < at ? "bg-green-600" : i === at ? "animate-pulse bg-primary" : "bg-muted")} />
        ))}
      </div>
    </div>
  );
}

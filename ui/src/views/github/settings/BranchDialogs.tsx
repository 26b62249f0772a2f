// Renaming the default branch on GitHub, and choosing another branch as the default.

import { Check, X } from "lucide-react";
import { useEffect, useState } from "react";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { notifySuccess, reportError } from "@/lib/errors";
import { readRepoSettings, renameGithubBranch, updateRepoSettings } from "@/data/repoSettings";
import { announceRefresh } from "@/lib/refresh";
import { writeText } from "@/lib/storage";
import type * as T from "@/lib/types";
import { cn } from "@/lib/utils";
import { useGithubData } from "../data/context";
import { branchNameAcceptable } from "./rules";

const defaultBranchKey = (repoPath: string) => `korvane:defaultBranch:${repoPath}`;

export function DefaultBranchDialogs({
  repoPath,
  settings,
  open,
  onClose,
  reload,
}: {
  repoPath: string;
  settings: T.GithubRepoSettings;
  open: "rename" | "switch" | null;
  onClose: () => void;
  reload: () => Promise<void>;
}) {
  return (
    <>
      {open === "rename" && <RenameBranchDialog repoPath={repoPath} current={settings.defaultBranch} onClose={onClose} reload={reload} />}
      {open === "switch" && <SwitchBranchDialog repoPath={repoPath} settings={settings} onClose={onClose} reload={reload} />}
    </>
  );
}

function RenameBranchDialog({ repoPath, current, onClose, reload }: { repoPath: string; current: string; onClose: () => void; reload: () => Promise<void> }) {
  const [name, setName] = useState(current);
  const [running, setRunning] = useState(false);
  const next = name.trim();

  const rename = async () => {
    setRunning(true);
    try {
      await renameGithubBranch(repoPath, current, next);
      await readRepoSettings(repoPath).catch(() => undefined);
      await reload();
      writeText(defaultBranchKey(repoPath), next);
      notifySuccess("Branch renamed", `Default branch renamed from "${current}" to "${next}". Your local branch may need updating.`);
      onClose();
      void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status"]);
    } catch (error) {
      reportError("Failed to rename branch", error);
    } finally {
      setRunning(false);
    }
  };

  return (
    <Dialog open onOpenChange={(o) => !o && !running && onClose()}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>Rename this branch</DialogTitle>
          <DialogDescription>
            Rename <span className="font-mono">{current}</span> to:
          </DialogDescription>
        </DialogHeader>
        <Input aria-label="New branch name" value={name} onChange={(e) => setName(e.target.value)} className="h-8 font-mono text-[12px]" />
        <div className="space-y-1 text-[12px]">
          <p className="font-medium">Renaming this branch:</p>
          <p className="flex items-center gap-1.5">
            <Check className="size-3.5 text-green-600" /> Will update all pull requests targeting this branch.
          </p>
          <p className="flex items-center gap-1.5">
            <X className="size-3.5 text-destructive" /> Will not update your members' local environments.
          </p>
        </div>
        <DialogFooter>
          <Button variant="outline" size="sm" onClick={onClose} disabled={running}>
            Cancel
          </Button>
          <Button size="sm" disabled={running || !branchNameAcceptable(name, current)} onClick={() => void rename()}>
            Rename branch
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function SwitchBranchDialog({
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
  const { branches, fetchBranches } = useGithubData();
  const current = settings.defaultBranch;
  const [chosen, setChosen] = useState(current);
  const [filter, setFilter] = useState("");
  const [running, setRunning] = useState(false);

  useEffect(() => {
    void fetchBranches();
  }, [fetchBranches]);

  const names = branches.map((b) => b.name).filter((n) => n.toLowerCase().includes(filter.toLowerCase()));
  const choice = chosen !== current ? chosen : null;

  const update = async () => {
    if (!choice) return;
    setRunning(true);
    try {
      await updateRepoSettings(repoPath, { default_branch: choice });
      writeText(defaultBranchKey(repoPath), choice);
      notifySuccess("Default branch changed", `Default branch is now "${choice}".`);
      onClose();
      void announceRefresh(repoPath, "mutation", ["sidebar-core", "status"]);
      await reload();
    } catch (error) {
      reportError("Failed to change default branch", error);
    } finally {
      setRunning(false);
    }
  };

  return (
    <Dialog open onOpenChange={(o) => !o && !running && onClose()}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>Switch default branch to another branch</DialogTitle>
          <DialogDescription>
            Choose another branch to use as the default branch of {settings.fullName} instead of {current}:
          </DialogDescription>
        </DialogHeader>
        <div className="rounded-md border">
          <div className="border-b px-2 py-1.5 font-mono text-[12px]">{chosen}</div>
          <Input placeholder="Filter branches" value={filter} onChange={(e) => setFilter(e.target.value)} className="h-8 rounded-none border-0 border-b text-[12px]" />
          <ul role="listbox" aria-label="Branches" className="max-h-56 overflow-auto py-1">
            {names.map((n) => (
              <li
                key={n}
                role="option"
                aria-selected={n === chosen}
                className={cn("flex cursor-default items-center gap-2 px-2 py-1 text-[12px] hover:bg-accent", n === chosen && "font-medium")}
                onClick={() => setChosen(n)}
              >
                <Check className={cn("size-3.5", n === chosen ? "opacity-100" : "opacity-0")} />
                <span className="font-mono">{n}</span>
                {n === current && <Badge className="ml-auto text-[10px]">default</Badge>}
              </li>
            ))}
            {names.length === 0 && <li className="px-2 py-1 text-[12px] text-muted-foreground">No branches match "{filter}"</li>}
          </ul>
        </div>
        <DialogFooter>
          <Button variant="outline" size="sm" onClick={onClose} disabled={running}>
            Cancel
          </Button>
          <Button size="sm" disabled={running || !choice} onClick={() => void update()}>
            Update
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

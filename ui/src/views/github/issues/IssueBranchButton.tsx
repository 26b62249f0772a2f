// "Create Branch" of an issue's detail: where the new branch starts is the user's choice, and
// the choice offered first is the repository's default branch rather than whatever is checked
// out at the moment.

import { GitBranch, Loader2 } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Popover, PopoverContent, PopoverTrigger } from "@/components/ui/popover";
import { readDefaultBaseBranch } from "@/data/issues";
import { useGithubData } from "../data/context";
import { startPointOptions } from "./issueRules";

export function IssueBranchButton({ repoPath, busy, onCreate }: { repoPath: string; busy: boolean; onCreate: (startPoint: string | null) => void }) {
  const { branches, fetchBranches } = useGithubData();
  const [open, setOpen] = useState(false);
  const [defaultBranch, setDefaultBranch] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);

  const opened = (next: boolean) => {
    setOpen(next);
    if (!next) return;
    setChosen(null);
    void fetchBranches();
    readDefaultBaseBranch(repoPath).then(
      setDefaultBranch,
      () => setDefaultBranch(null),
    );
  };

  const options = startPointOptions(branches, defaultBranch);
  const start = chosen ?? options[0] ?? null;

  return (
    <Popover open={open} onOpenChange={opened}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" className="h-7 text-[12px]" disabled={busy}>
          {busy ? <Loader2 className="size-3.5 animate-spin" /> : <GitBranch className="size-3.5" />}
          Create Branch
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-72 space-y-2 p-3" aria-label="Create a branch for this issue">
        <label className="flex flex-col gap-1 text-[12px]">
          <span className="font-medium">Start from</span>
          <select
            aria-label="Start from"
            value={start ?? ""}
            onChange={(e) => setChosen(e.target.value)}
            className="h-8 rounded-sm border border-input bg-background px-2 text-[12px] outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            {options.map((name) => (
              <option key={name} value={name}>
                {name === defaultBranch ? `${name} (default)` : name}
              </option>
            ))}
          </select>
        </label>
        <p className="text-[11px] text-muted-foreground">The new branch is checked out and the issue assigned to you.</p>
        <div className="flex justify-end gap-2">
          <Button variant="ghost" size="sm" className="h-7 text-[12px]" onClick={() => setOpen(false)}>
            Cancel
          </Button>
          <Button
            size="sm"
            className="h-7 text-[12px]"
            disabled={busy}
            onClick={() => {
              setOpen(false);
              onCreate(start);
            }}
          >
            Create
          </Button>
        </div>
      </PopoverContent>
    </Popover>
  );
}

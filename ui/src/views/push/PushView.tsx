import { ArrowDown, ArrowUp, Check, CloudOff, ShieldAlert, Tag, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Spinner } from "@/components/ui/spinner";
import { pushBranches, readBranchList, readRemotes } from "@/data/branches";
import { errorMessage, notifySuccess, repoNameOf, reportError, uiLog } from "@/lib/errors";
import { emit } from "@/lib/ipc";
import { announcePushMutation } from "@/lib/refresh";
import { readFlag, readText, writeFlag, writeText } from "@/lib/storage";
import type { BranchRow, PushBranchesResult } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import {
  branchRowsOf,
  canPush,
  chooseRemote,
  headerCheck,
  markPushed,
  orderBranches,
  pushButtonLabel,
  pushReport,
  remoteKey,
  selectionLabel,
  tagsKey,
} from "./rules";

/** The Push sheet's body, over the repository tab's main area. */
export interface PushViewProps {
  onClose: () => void;
}

const elapsed = (started: number) => Math.round(performance.now() - started);

/** Several local branches, and optionally every tag, pushed to one remote in one request. */
export function PushView(_props: PushViewProps) {
  const { repoPath, status, patchStatus } = useRepoTab();
  const [remotes, setRemotes] = useState<string[]>([]);
  const [rows, setRows] = useState<BranchRow[]>([]);
  const [remote, setRemote] = useState<string | null>(() => (repoPath ? readText(remoteKey(repoPath), "origin") : null));
  const [pushTags, setPushTags] = useState(() => !!repoPath && readFlag(tagsKey(repoPath)));
  const [force, setForce] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [pushing, setPushing] = useState(false);
  const [result, setResult] = useState<PushBranchesResult | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (!repoPath) return;
    let gone = false;
    Promise.all([readRemotes(repoPath), readBranchList(repoPath)]).then(
      ([remoteRows, branchValue]) => {
        if (gone) return;
        const names = remoteRows.map((r) => r.name);
        setRemotes(names);
        const choice = chooseRemote(names, readText(remoteKey(repoPath), null));
        setRemote(choice.remote);
        if (choice.store && choice.remote) writeText(remoteKey(repoPath), choice.remote);
        const list = branchRowsOf(branchValue);
        setRows(list);
        const current = list.find((r) => r.current);
        setSelected(current ? [current.name] : []);
      },
      (error) => {
        if (!gone) reportError("Failed to load push data", error, { repoName: repoNameOf(repoPath) });
      },
    );
    return () => {
      gone = true;
    };
  }, [repoPath]);

  const ordered = orderBranches(rows);
  const chosen = new Set(selected);
  const check = headerCheck(selected.length, rows.length);

  const toggle = (name: string) =>
    setSelected((s) => (s.includes(name) ? s.filter((n) => n !== name) : [...s, name]));
  const toggleAll = () => setSelected(check === "all" ? [] : ordered.map((r) => r.name));

  const push = async () => {
    if (!repoPath || !canPush(selected.length, pushTags, pushing)) return;
    const target = remote ?? "origin";
    const branches = selected;
    const repo = repoNameOf(repoPath);
    uiLog("git", "Pushing branches", { repo, branches, pushTags, forceWithLease: force, remote: target, source: "push-view" });
    const started = performance.now();
    setPushing(true);
    setResult(null);
    let answer: PushBranchesResult;
    try {
      answer = await pushBranches({ repoPath, remote: target, branches, pushTags, forceWithLease: force });
    } catch (error) {
      uiLog("git", "Push failed", { repo, ms: elapsed(started), error: errorMessage(error) });
      reportError("Push failed", error, { repoName: repo });
      if (alive.current) setPushing(false);
      return;
    }
    if (alive.current) {
      setResult(answer);
      setPushing(false);
    }
    const report = pushReport(answer, target);
    if (report.kind === "complete") {
      notifySuccess(report.title, report.description);
      uiLog("git", "Push complete", { repo, pushed: answer.pushed, ms: elapsed(started) });
    } else {
      reportError(report.title, report.description, { repoName: repo });
      uiLog("git", report.title, { repo, errors: answer.errors, ms: elapsed(started) });
    }
    // "(all tags)" stands in the list too; only the branches we asked for are patched.
    const pushedBranches = answer.pushed.filter((name) => branches.includes(name));
    if (alive.current) setRows((r) => markPushed(r, pushedBranches));
    for (const branch of pushedBranches) {
      void emit("branch-patch", { branch, ahead: 0, hasRemote: true }).catch(() => {});
    }
    if (status?.branch && pushedBranches.includes(status.branch)) patchStatus({ aheadCount: 0 });
    void announcePushMutation(repoPath);
    readBranchList(repoPath).then(
      (value) => {
        if (alive.current) setRows(branchRowsOf(value));
      },
      () => {},
    );
  };

  if (!repoPath) return <p className="p-4 text-[12px] text-muted-foreground">Open a repository to get started.</p>;

  return (
    <div className="flex h-full min-h-0 flex-col text-[12px]" data-testid="push-view">
      <div className="flex shrink-0 items-center gap-2 border-b border-border px-3 py-2">
        <span className="text-muted-foreground">Remote</span>
        {remotes.length === 0 ? (
          <span className="text-muted-foreground">No remotes configured</span>
        ) : (
          <Select
            value={remote ?? undefined}
            onValueChange={(name) => {
              setRemote(name);
              writeText(remoteKey(repoPath), name);
            }}
          >
            <SelectTrigger aria-label="Remote" className="min-w-32">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {remotes.map((name) => (
                <SelectItem key={name} value={name}>
                  {name}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        )}
      </div>

      <div className="flex shrink-0 items-center gap-2 px-3 pb-1 pt-2">
        <Checkbox
          aria-label="Select all branches"
          checked={check === "all" ? true : check === "some" ? "indeterminate" : false}
          onCheckedChange={toggleAll}
          disabled={rows.length === 0}
        />
        <span className="text-muted-foreground">{selectionLabel(selected.length, rows.length)}</span>
      </div>
      <ul aria-label="Branches to push" className="min-h-0 flex-1 overflow-auto px-2">
        {ordered.map((row) => (
          <li
            key={row.name}
            onClick={() => toggle(row.name)}
            className={cn(
              "flex cursor-default items-center gap-2 rounded px-1.5 py-1 hover:bg-accent",
              chosen.has(row.name) && "bg-accent/60",
            )}
          >
            <Checkbox
              aria-label={row.name}
              checked={chosen.has(row.name)}
              onClick={(e) => e.stopPropagation()}
              onCheckedChange={() => toggle(row.name)}
            />
            <span className={cn("min-w-0 flex-1 truncate", row.current && "font-medium")} title={row.name}>
              {row.name}
            </span>
            <RowIndicators row={row} />
          </li>
        ))}
      </ul>

      <div className="shrink-0 space-y-2 border-t border-border px-3 py-2">
        <label className="flex items-center gap-2">
          <Checkbox
            checked={pushTags}
            onCheckedChange={(v) => {
              const on = v === true;
              setPushTags(on);
              writeFlag(tagsKey(repoPath), on);
            }}
          />
          <Tag className="size-3.5 text-muted-foreground" />
          Push all tags
        </label>
        <label className="flex items-center gap-2">
          <Checkbox checked={force} onCheckedChange={(v) => setForce(v === true)} />
          <ShieldAlert className={cn("size-3.5", force ? "text-amber-500" : "text-muted-foreground")} />
          <span>
            Force push <span className="text-muted-foreground">(with lease)</span>
          </span>
        </label>
        {force && (
          <p className="rounded-md border border-amber-500/40 bg-amber-500/10 px-2 py-1.5 text-amber-700 dark:text-amber-400">
            Overwrites remote history safely. Use after rebasing or syncing stacked branches.
          </p>
        )}

        {result && (result.pushed.length > 0 || result.errors.length > 0) && (
          <ul aria-label="Push result" className="max-h-28 space-y-0.5 overflow-auto rounded-md border border-border p-2 font-mono text-[11px]">
            {result.pushed.map((name) => (
              <li key={`ok:${name}`} className="flex items-center gap-1.5 text-green-700 dark:text-green-400">
                <Check className="size-3 shrink-0" />
                {name}
              </li>
            ))}
            {result.errors.map((text, i) => (
              <li key={`err:${i}`} className="flex items-start gap-1.5 text-red-600 dark:text-red-400">
                <X className="mt-px size-3 shrink-0" />
                <span className="whitespace-pre-wrap break-all">{text}</span>
              </li>
            ))}
          </ul>
        )}

        <Button className="w-full" disabled={!canPush(selected.length, pushTags, pushing)} onClick={() => void push()}>
          {pushing ? (
            <>
              <Spinner />
              Pushing...
            </>
          ) : (
            pushButtonLabel({ force, selected: selected.length, pushTags, remote })
          )}
        </Button>
      </div>
    </div>
  );
}

function RowIndicators({ row }: { row: BranchRow }) {
  return (
    <span className="flex shrink-0 items-center gap-1.5 text-[11px]">
      {row.current && <span className="rounded bg-primary/10 px-1.5 py-px text-[10px] text-primary">current</span>}
      {row.hasRemote ? (
        row.ahead > 0 || row.behind > 0 ? (
          <>
            {row.behind > 0 && (
              <span className="flex items-center text-muted-foreground" title={`${row.behind} behind`}>
                {row.behind}
                <ArrowDown className="size-3" />
              </span>
            )}
            {row.ahead > 0 && (
              <span className="flex items-center text-primary" title={`${row.ahead} ahead`}>
                {row.ahead}
                <ArrowUp className="size-3" />
              </span>
            )}
          </>
        ) : (
          <span title="Up to date with remote" aria-label="Up to date with remote">
            <Check className="size-3 text-muted-foreground/50" />
          </span>
        )
      ) : (
        <span title="Local only — will create remote branch" aria-label="Local only — will create remote branch">
          <CloudOff className="size-3 text-muted-foreground" />
        </span>
      )}
    </span>
  );
}

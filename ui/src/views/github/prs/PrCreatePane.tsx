// The form that opens a pull request from the current branch: base, what the branch brings,
// title and body (or the AI's), draft flag; a branch GitHub lacks is pushed first.

import { ArrowLeft, ArrowRight, Check, ChevronDown, Loader2, RotateCw, Shield, Sparkles } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Switch } from "@/components/ui/switch";
import { errorMessage, notifySuccess } from "@/lib/errors";
import { createPr, generatePr, pushBranchForPr, readPrContext } from "@/data/pullRequests";
import { emit, openUrl } from "@/lib/ipc";
import { announcePushMutation, useRefreshSubscription } from "@/lib/refresh";
import type { GeneratedPr, PrContext, PullRequestRow, RepoStatus } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useAiRequestRunner } from "@/views/changes/ai";
import { MarkdownField } from "../markdown/Markdown";
import { isWebUrl, needsPush, pickerBranches, plural, pushNotice } from "./prRules";
import { clearDraft, dropPendingDraftWrite, restoreDraft, saveDraft } from "./prStore";
import { submitPr } from "./submitPr";

export interface PrCreatePaneProps {
  repoPath: string;
  status: Pick<RepoStatus, "branch" | "hasUpstream" | "aheadCount"> | null;
  patchStatus: (fields: Partial<RepoStatus>) => void;
  defaultBranch: string | null;
  protectedBranches: readonly string[];
  candidates: readonly string[];
  /** The open pull request whose head is the current branch, if any. */
  existingPr: PullRequestRow | null;
  archived: boolean;
  onBack: () => void;
  onCreated: (pr: PullRequestRow) => void;
}

function BasePicker({
  base,
  onBase,
  candidates,
  protectedBranches,
}: {
  base: string;
  onBase: (base: string) => void;
  candidates: readonly string[];
  protectedBranches: readonly string[];
}) {
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState("");
  const [typed, setTyped] = useState("");
  const rows = pickerBranches(candidates, protectedBranches, filter);
  return (
    <div className="relative">
      <Button variant="outline" size="sm" className="h-7 min-w-[180px] justify-between text-[12px]" aria-label="Base" onClick={() => setOpen(!open)}>
        <span className="flex items-center gap-1">
          {base && protectedBranches.includes(base) && <Shield className="size-3 text-amber-500" />}
          {base || <span className="text-muted-foreground">Select base branch...</span>}
        </span>
        <ChevronDown className="size-3" />
      </Button>
      {open && (
        <>
          <div className="fixed inset-0 z-40" onClick={() => setOpen(false)} />
          <div className="absolute left-0 z-50 mt-1 w-[260px] rounded-md border border-border bg-popover p-1 shadow-md">
            <Input className="mb-1 h-7 text-[12px]" placeholder="Filter branches..." value={filter} onChange={(e) => setFilter(e.target.value)} autoFocus />
            <div className="max-h-[220px] overflow-auto">
              {candidates.length === 0 ? (
                <div className="px-2 py-1 text-[12px] text-muted-foreground">Loading...</div>
              ) : rows.length === 0 ? (
                <div className="px-2 py-1 text-[12px] text-muted-foreground">No matching branches</div>
              ) : (
                rows.map((row) => (
                  <button
                    key={row.name}
                    type="button"
                    className="flex w-full items-center gap-1.5 rounded px-2 py-1 text-left text-[12px] hover:bg-accent"
                    onClick={() => {
                      onBase(row.name);
                      setOpen(false);
                    }}
                  >
                    <span className="w-3">{row.name === base && <Check className="size-3" />}</span>
                    {row.protected && <Shield className="size-3 text-amber-500" />}
                    {row.name}
                  </button>
                ))
              )}
            </div>
            <Input
              className="mt-1 h-7 text-[12px]"
              placeholder="Or type a branch name..."
              value={typed}
              onChange={(e) => {
                setTyped(e.target.value);
                onBase(e.target.value);
              }}
              onKeyDown={(e) => {
                if (e.key === "Enter") setOpen(false);
              }}
            />
          </div>
        </>
      )}
    </div>
  );
}

export function PrCreatePane(props: PrCreatePaneProps) {
  const { repoPath, status, defaultBranch } = props;
  const branch = status?.branch ?? null;
  const draftBranch = branch ?? "HEAD";
  const [initial] = useState(() => restoreDraft(repoPath, draftBranch));
  const [title, setTitle] = useState(initial?.title ?? "");
  const [body, setBody] = useState(initial?.body ?? "");
  const [base, setBase] = useState(initial?.base ?? "");
  const [draft, setDraft] = useState(initial?.draft ?? false);
  const [baseDetected, setBaseDetected] = useState(initial?.baseDetected ?? false);
  const [context, setContext] = useState<PrContext | null>(null);
  const [contextLoading, setContextLoading] = useState(false);
  const [contextLoaded, setContextLoaded] = useState(false);
  const [contextError, setContextError] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [createError, setCreateError] = useState<string | null>(null);
  const push = needsPush(status);

  // Another branch checked out while the form is open: its own draft comes in.
  const shownBranch = useRef(draftBranch);
  useEffect(() => {
    if (shownBranch.current === draftBranch) return;
    dropPendingDraftWrite(repoPath, shownBranch.current);
    shownBranch.current = draftBranch;
    const d = restoreDraft(repoPath, draftBranch);
    setTitle(d?.title ?? "");
    setBody(d?.body ?? "");
    setBase(d?.base ?? "");
    setDraft(d?.draft ?? false);
    setBaseDetected(d?.baseDetected ?? false);
    setCreateError(null);
  }, [repoPath, draftBranch]);

  useEffect(() => {
    if (!title.trim() && !body.trim()) return;
    saveDraft(repoPath, draftBranch, { view: "create", title, body, base, draft, baseDetected, branch: draftBranch, updatedAt: Date.now() });
  }, [repoPath, draftBranch, title, body, base, draft, baseDetected]);

  useEffect(() => () => dropPendingDraftWrite(repoPath, shownBranch.current), [repoPath]);

  // What the branch brings is of the branch checked out: the base last asked for, and the
  // number of the latest request (a slower answer for an older branch or base is dropped).
  const contextBase = useRef<string | null>(null);
  const contextRequest = useRef(0);
  const loadContext = useCallback(
    async (forBase: string) => {
      if (!forBase) {
        setContextError("No base branch specified");
        return;
      }
      contextBase.current = forBase;
      const request = ++contextRequest.current;
      setContextLoading(true);
      setContextError(null);
      try {
        const answer = await readPrContext(repoPath, forBase);
        if (request !== contextRequest.current) return;
        setContext({ ...answer, filesChanged: Array.isArray(answer?.filesChanged) ? answer.filesChanged : [] });
        setContextLoaded(true);
      } catch (error) {
        if (request === contextRequest.current) setContextError(errorMessage(error));
      } finally {
        if (request === contextRequest.current) setContextLoading(false);
      }
    },
    [repoPath],
  );

  // Another branch checked out, or commits made, pushed or fetched: the comparison is stale.
  const contextBranch = useRef(branch);
  useEffect(() => {
    if (contextBranch.current === branch) return;
    contextBranch.current = branch;
    if (contextBase.current) void loadContext(contextBase.current);
  }, [branch, loadContext]);
  useRefreshSubscription(
    repoPath,
    ["sidebar-core", "log"],
    () => {
      if (contextBase.current) void loadContext(contextBase.current);
    },
    300,
  );

  // No base taken from the repository yet: its default branch, once known.
  if (!baseDetected && defaultBranch) {
    setBase(defaultBranch);
    setBaseDetected(true);
    setContextLoaded(false);
  }

  const autoLoaded = useRef(false);
  useEffect(() => {
    if (!baseDetected || contextLoaded || autoLoaded.current || !base) return;
    autoLoaded.current = true;
    void loadContext(base);
  }, [baseDetected, contextLoaded, base, loadContext]);

  const clearForm = () => {
    setTitle("");
    setBody("");
    setContext(null);
    setContextLoaded(false);
    setContextError(null);
    setCreateError(null);
    setBaseDetected(false);
    autoLoaded.current = false;
    clearDraft(repoPath, draftBranch);
  };

  const ai = useAiRequestRunner<{ repoPath: string; base: string }, GeneratedPr>("generate_pr", generatePr, {
    operation: "pr-summary",
    repoPath,
    // The core answers a title and body only from a reply in the asked form; anything else
    // is a failure that leaves what the user typed alone.
    onSuccess: (answer) => {
      if (typeof answer?.title === "string") setTitle(answer.title);
      if (typeof answer?.body === "string") setBody(answer.body);
      setCreateError(null);
    },
    onError: (text) => setCreateError(text),
  });

  const submit = async () => {
    if (!title.trim() || creating) return;
    setCreating(true);
    setCreateError(null);
    const outcome = await submitPr(
      { repoPath, branch, needsPush: push, title, body, base, draft },
      {
        pushBranch: (b) => pushBranchForPr(repoPath, b),
        createPr: (args) => createPr({ repoPath, ...args }),
        pushLoading: (b) => void emit("sidebar-push-loading", b).catch(() => {}),
        afterPush: (b) => {
          props.patchStatus({ aheadCount: 0 });
          void emit("branch-patch", { branch: b, ahead: 0, hasRemote: true }).catch(() => {});
          void announcePushMutation(repoPath);
        },
      },
    );
    setCreating(false);
    if (!outcome.ok) {
      setCreateError(outcome.error);
      return;
    }
    clearForm();
    notifySuccess("Pull request created", `#${outcome.pr.number} ${outcome.pr.title}`);
    props.onCreated(outcome.pr);
  };

  const existing = props.existingPr;
  const filled = title !== "" || body !== "";

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2 text-[12px]">
        <Button
          variant="ghost"
          size="sm"
          className="h-7 text-[12px]"
          onClick={() => {
            clearForm();
            props.onBack();
          }}
        >
          <ArrowLeft className="size-3.5" />
          Back
        </Button>
        {!context && contextLoading && <span className="text-muted-foreground">Loading context...</span>}
        {context && (
          <>
            <span className="font-mono">{branch ?? "HEAD"}</span>
            <ArrowRight className="size-3.5 text-muted-foreground" />
            <span className="font-mono">{base}</span>
            <span className="rounded bg-muted px-1.5">{plural(context.commitCount, "commit")}</span>
            <span className="rounded bg-muted px-1.5">{plural(context.filesChanged.length, "file")}</span>
            <span className="text-green-600">+{context.totalAdded}</span>
            <span className="text-red-500">-{context.totalRemoved}</span>
            {!context.onRemote && <span className="rounded bg-amber-500/15 px-1.5 text-amber-600">not pushed</span>}
            {context.onRemote && !context.upToDate && <span className="rounded bg-amber-500/15 px-1.5 text-amber-600">{context.aheadCount} ahead</span>}
          </>
        )}
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-3">
        {existing && (
          <div className="rounded border border-amber-500/40 bg-amber-500/10 p-2 text-[12px] text-amber-700 dark:text-amber-400">
            {existing.isDraft ? "This branch already has a draft PR" : "This branch already has an open PR"}{" "}
            <button
              type="button"
              className="underline"
              onClick={() => {
                if (isWebUrl(existing.url)) void openUrl(existing.url).catch(() => {});
              }}
            >
              #{existing.number}: {existing.title}
            </button>
          </div>
        )}
        {push && status && (
          <div className="rounded border border-blue-500/30 bg-blue-500/10 p-2 text-[12px]">{pushNotice(status)}</div>
        )}
        <div className="flex items-center gap-2">
          <label className="w-12 text-[12px] font-medium">Base</label>
          <BasePicker
            base={base}
            onBase={(b) => setBase(b)}
            candidates={props.candidates}
            protectedBranches={props.protectedBranches}
          />
          <Button
            variant="ghost"
            size="sm"
            className="h-7 w-7 p-0"
            title="Reload context for this base"
            aria-label="Reload context for this base"
            disabled={contextLoading || !base}
            onClick={() => void loadContext(base)}
          >
            <RotateCw className={cn("size-3.5", contextLoading && "animate-spin")} />
          </Button>
          <div className="flex-1" />
          <Button
            variant="outline"
            size="sm"
            className="h-7 text-[12px]"
            title="Generate PR title and body with AI"
            disabled={ai.generating}
            onClick={() => void ai.generate({ repoPath, base })}
          >
            {ai.generating ? <Loader2 className="size-3.5 animate-spin" /> : <Sparkles className="size-3.5" />}
            Generate with AI
          </Button>
        </div>
        {contextError && (
          <div role="alert" className="rounded border border-red-500/40 bg-red-500/10 p-2 text-[12px] text-red-600">
            {contextError}
          </div>
        )}
        {ai.generating && <div className="text-[12px] text-muted-foreground">Generating title and body...</div>}
        <div className="flex flex-col gap-1">
          <label htmlFor="pr-title" className="text-[12px] font-medium">
            Title
          </label>
          <Input id="pr-title" className="h-8 text-[13px]" placeholder="PR title" value={title} onChange={(e) => setTitle(e.target.value)} />
        </div>
        {createError && (
          <div role="alert" data-testid="pr-create-error" className="rounded border border-red-500/40 bg-red-500/10 p-2 text-[12px] text-red-600">
            {createError}
          </div>
        )}
        <div className="flex min-h-[200px] flex-1 flex-col">
          <MarkdownField id="pr-body" value={body} onChange={setBody} placeholder="Describe your changes..." fillHeight />
        </div>
      </div>
      <div className="flex items-center gap-3 border-t border-border px-3 py-2">
        <label className="flex items-center gap-2 text-[12px]">
          <Switch checked={draft} onCheckedChange={(v) => setDraft(v === true)} aria-label="Create as draft" />
          Create as draft
        </label>
        <div className="flex-1" />
        {filled && (
          <Button
            variant="ghost"
            size="sm"
            className="h-7 text-[12px]"
            title="Clear form and start over"
            onClick={() => {
              clearForm();
              props.onBack();
            }}
          >
            Reset
          </Button>
        )}
        <Button
          size="sm"
          className="h-7 text-[12px]"
          disabled={creating || !title.trim() || props.archived}
          title={push ? "Push branch to remote, then create pull request" : "Submit pull request to remote"}
          onClick={() => void submit()}
        >
          {creating && <Loader2 className="size-3.5 animate-spin" />}
          {push ? "Push & Create Pull Request" : "Create Pull Request"}
        </Button>
      </div>
    </div>
  );
}

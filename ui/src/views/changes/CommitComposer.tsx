import { Sparkles } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { Textarea } from "@/components/ui/textarea";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/components/ui/tooltip";
import { errorMessage, formatErrorWithHint, repoNameOf, uiLog } from "@/lib/errors";
import { amendCommit, createCommit, fetchRemote, generateCommitMessage, pushCurrentBranch, readAmendContext } from "@/data/commit";
import { emit, listen, type EventName } from "@/lib/ipc";
import { announcePushMutation, announceRefresh } from "@/lib/refresh";
import { shortcutHint, useShortcuts, type Shortcut } from "@/lib/shortcuts";
import type { GeneratedMessage } from "@/lib/types";
import { cn } from "@/lib/utils";
import { useRepoTab } from "@/state/repoTab";
import { useAiRequestRunner } from "./ai";
import {
  clearCommitBarOpenRequest,
  commitBarOpenRequested,
  guardedCommitBarToggle,
  registerCommitBarToggle,
} from "./commitBar";
import { readCommitDraft, saveCommitDraft } from "./draft";
import { canCommit, joinCommitMessage, splitCommitMessage, summaryCounterTone } from "./message";
import { commitPatches } from "./statusPatch";

export const BAR_MIN_HEIGHT = 80;
export const BAR_MAX_HEIGHT = 400;
const GUIDE_COLUMN = 72;

/** What the composer asks of the changes panel it lives in. */
export interface ComposerServices {
  setBanner: (text: string | null) => void;
  /** Drop the focused file and its diff. */
  dropFocus: () => void;
  loadContext: () => void;
}

interface CommitComposerProps {
  repoPath: string;
  stagedCount: number;
  unstagedCount: number;
  services: ComposerServices;
}

interface AmendInfo {
  shortHash: string;
  subject: string;
  pushed: boolean;
}

export function clampBarHeight(height: number): number {
  if (!Number.isFinite(height)) return 120;
  return Math.min(BAR_MAX_HEIGHT, Math.max(BAR_MIN_HEIGHT, Math.round(height)));
}

/**
 * The commit bar. It stays mounted with the panel while closed, so its shortcuts and menu
 * commands work and a half-written message survives closing the bar. The message fields are
 * local state: typing never waits on the core or re-draws the file lists. A copy goes to the
 * repository's draft, which outlives the panel when the tab shows another view.
 */
export function CommitComposer({ repoPath, stagedCount, unstagedCount, services }: CommitComposerProps) {
  const { status, patchStatus, layout, updateLayout, active } = useRepoTab();
  const repo = repoNameOf(repoPath);

  // A message left when the tab showed another view comes back, with the bar as it was.
  const [draft] = useState(() => readCommitDraft(repoPath));
  const [open, setOpen] = useState(() => commitBarOpenRequested() || (draft?.open ?? false));
  const [summary, setSummary] = useState(draft?.summary ?? "");
  const [body, setBody] = useState(draft?.body ?? "");
  const [amend, setAmend] = useState(draft?.amend ?? false);
  const [amendInfo, setAmendInfo] = useState<AmendInfo | null>(null);
  const [committing, setCommitting] = useState(false);

  const summaryRef = useRef<HTMLInputElement>(null);
  const bodyRef = useRef<HTMLTextAreaElement>(null);
  const committingRef = useRef(false);

  const { setBanner, dropFocus, loadContext } = services;

  const ai = useAiRequestRunner("generate_commit_message", generateCommitMessage, {
    operation: "commit-message",
    repoPath,
    onSuccess: (answer: GeneratedMessage) => {
      const parts = splitCommitMessage(answer.message);
      setSummary(parts.summary);
      setBody(parts.body);
    },
    onError: (text) => setBanner(text),
  });

  const latest = useRef({ summary, body, amend, open, stagedCount, unstagedCount, status, generating: ai.generating });
  useEffect(() => {
    latest.current = { summary, body, amend, open, stagedCount, unstagedCount, status, generating: ai.generating };
  });

  useEffect(() => {
    saveCommitDraft(repoPath, { summary, body, amend, open });
  }, [repoPath, summary, body, amend, open]);

  // ---- opening and closing ------------------------------------------------------------------

  useEffect(() => clearCommitBarOpenRequest(), []);

  useEffect(() => {
    if (!active) return;
    return registerCommitBarToggle(() => setOpen((o) => !o));
  }, [active]);

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => summaryRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open]);

  // ---- amend mode -------------------------------------------------------------------------------

  const amendSeq = useRef(0);
  /** `keepText`: a resumed draft already holds the message being amended. */
  const enterAmend = useCallback(async (keepText = false) => {
    const number = ++amendSeq.current;
    setAmend(true);
    try {
      const context = await readAmendContext(repoPath);
      if (number !== amendSeq.current) return;
      if (!keepText) {
        const parts = splitCommitMessage(context.fullMessage ?? "");
        setSummary(parts.summary);
        setBody(parts.body);
      }
      setAmendInfo({ shortHash: context.shortHash, subject: context.subject, pushed: !!context.pushed });
    } catch (e) {
      if (number === amendSeq.current) setBanner(`Failed to load amend context: ${errorMessage(e)}`);
    }
  }, [repoPath, setBanner]);

  // A draft left in amend mode needs the commit it amends again, but keeps its own text.
  const resumeAmend = useRef(draft?.amend ?? false);
  useEffect(() => {
    if (!resumeAmend.current) return;
    resumeAmend.current = false;
    void enterAmend(true);
  }, [enterAmend]);

  const leaveAmend = useCallback(() => {
    amendSeq.current++;
    setAmend(false);
    setAmendInfo(null);
  }, []);

  const onAmendSwitch = (on: boolean) => {
    if (on) {
      void enterAmend();
    } else {
      leaveAmend();
      setSummary("");
      setBody("");
    }
  };

  // ---- committing -------------------------------------------------------------------------------

  const commit = useCallback(
    async (push: boolean) => {
      const s = latest.current;
      if (!canCommit({ committing: committingRef.current, summary: s.summary, amend: s.amend, stagedCount: s.stagedCount })) {
        return;
      }
      const wasAmend = s.amend;
      uiLog("commit", wasAmend ? "Amending commit" : "Creating commit", { repo, andPush: push, stagedCount: s.stagedCount });
      committingRef.current = true;
      setCommitting(true);
      setBanner(null);
      try {
        let started = performance.now();
        try {
          await (wasAmend ? amendCommit : createCommit)(repoPath, joinCommitMessage(s.summary, s.body));
        } catch (e) {
          setBanner(formatErrorWithHint(e));
          return;
        }
        uiLog("commit", wasAmend ? "Commit amended" : "Commit created", {
          repo,
          ms: Math.round(performance.now() - started),
        });

        let pushFailure: unknown = undefined;
        if (push) {
          const branch = s.status?.branch || null;
          if (branch) void emit("sidebar-push-loading", branch).catch(() => {});
          started = performance.now();
          try {
            await pushCurrentBranch(repoPath);
            uiLog("commit", "Pushed after commit", { repo, ms: Math.round(performance.now() - started) });
          } catch (e) {
            pushFailure = e ?? new Error("Push failed");
          } finally {
            void emit("sidebar-push-loading", null).catch(() => {});
          }
        }
        const pushed = push && pushFailure === undefined;

        // A failed push leaves the message for another try; the commit itself is made either
        // way, so the lists, the counts and the other views follow it all the same.
        if (pushFailure === undefined) {
          setSummary("");
          setBody("");
          leaveAmend();
        }
        dropFocus();
        const patches = commitPatches({
          pushed,
          amend: wasAmend,
          unstagedCount: latest.current.unstagedCount,
          status: s.status,
        });
        patchStatus(patches.status);
        if (patches.branch) void emit("branch-patch", patches.branch).catch(() => {});
        loadContext();
        if (pushFailure !== undefined) setBanner(formatErrorWithHint(pushFailure));
        if (pushed) void announcePushMutation(repoPath);
        else void announceRefresh(repoPath, "mutation", ["sidebar-core", "log", "status"]);
        fetchRemote(repoPath).catch((e: unknown) =>
          uiLog("git", "Background fetch failed", { repo, error: errorMessage(e) }),
        );
      } finally {
        committingRef.current = false;
        setCommitting(false);
      }
    },
    [repo, repoPath, setBanner, dropFocus, loadContext, patchStatus, leaveAmend],
  );

  const generate = useCallback(() => {
    setBanner(null);
    void ai.generate({ repoPath });
  }, [ai, repoPath, setBanner]);

  // ---- shortcuts and menu commands --------------------------------------------------------------

  const shortcuts: Shortcut[] = [
    { key: "Enter", meta: true, handler: () => void commit(false) },
    { key: "Enter", meta: true, shift: true, handler: () => void commit(true) },
    {
      key: "a",
      meta: true,
      shift: true,
      handler: () => {
        if (latest.current.open && latest.current.stagedCount > 0) generate();
      },
    },
  ];
  useShortcuts(active ? shortcuts : []);

  const actions = useRef({ commit, generate, enterAmend });
  useEffect(() => {
    actions.current = { commit, generate, enterAmend };
  });

  useEffect(() => {
    if (!active) return;
    const handlers: Record<string, () => void> = {
      "toggle-commit-bar": () => void guardedCommitBarToggle(),
      "menu-commit": () => void actions.current.commit(false),
      "menu-commit-push": () => void actions.current.commit(true),
      "menu-amend-commit": () => {
        setOpen(true);
        if (!latest.current.amend) void actions.current.enterAmend();
      },
      "menu-ai-commit-message": () => {
        if (latest.current.open && latest.current.stagedCount > 0) actions.current.generate();
      },
    };
    let ended = false;
    const pending = Object.entries(handlers).map(([event, handler]) =>
      listen(event as EventName, () => {
        if (!ended) handler();
      }),
    );
    return () => {
      ended = true;
      for (const p of pending) p.then((unlisten) => unlisten(), () => {});
    };
  }, [active]);

  // ---- bar height -----------------------------------------------------------------------------

  const height = clampBarHeight(layout.stagingBottomHeight);
  const startResize = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startY = e.clientY;
    const startHeight = height;
    const body = document.body;
    const previous = { cursor: body.style.cursor, userSelect: body.style.userSelect };
    body.style.cursor = "row-resize";
    body.style.userSelect = "none";
    const onMove = (ev: MouseEvent) => {
      updateLayout({ stagingBottomHeight: clampBarHeight(startHeight - (ev.clientY - startY)) });
    };
    const onUp = () => {
      body.style.cursor = previous.cursor;
      body.style.userSelect = previous.userSelect;
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
  };

  if (!open) return null;

  const enabled = canCommit({ committing, summary, amend, stagedCount });
  const tone = summaryCounterTone(summary.length);

  return (
    <>
      <div
        role="separator"
        aria-orientation="horizontal"
        aria-label="Resize commit bar"
        className="h-1 shrink-0 cursor-row-resize border-t border-border hover:bg-ring/30"
        onMouseDown={startResize}
      />
      <div className="flex shrink-0 gap-2 px-2 pb-2 pt-1" style={{ height }}>
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <div className="flex items-center gap-2">
            <label className="flex shrink-0 items-center gap-1.5 text-xs">
              <Switch checked={amend} onCheckedChange={onAmendSwitch} aria-label="Amend" />
              Amend
            </label>
            {amend && amendInfo && (
              <span className="flex min-w-0 items-center gap-2 text-[11px]">
                <span className="truncate text-muted-foreground" title={amendInfo.subject}>
                  <span className="font-mono">{amendInfo.shortHash}</span> · {amendInfo.subject}
                </span>
                {status?.isProtectedBranch && <span className="shrink-0 text-red-600 dark:text-red-400">⚠ Protected branch</span>}
                {amendInfo.pushed && (
                  <span className="shrink-0 text-amber-600 dark:text-amber-400">⚠ Pushed — needs force push</span>
                )}
              </span>
            )}
          </div>
          <div className="relative flex items-center">
            <Input
              ref={summaryRef}
              value={summary}
              onChange={(e) => setSummary(e.target.value)}
              onKeyDown={(e) => {
                // Return moves on to the body; with the command key held it is a shortcut.
                if (e.key === "Enter" && !e.ctrlKey && !e.metaKey) {
                  e.preventDefault();
                  bodyRef.current?.focus();
                }
              }}
              disabled={ai.generating}
              aria-label="Summary"
              placeholder={
                ai.generating ? "Generating commit message..." : amend ? "Amend summary..." : "Summary (50 chars or less)"
              }
              className="h-7 pr-14 text-xs"
            />
            <span
              className={cn(
                "pointer-events-none absolute right-2 text-[10px] tabular-nums",
                tone === "danger" ? "text-red-600 dark:text-red-400" : tone === "warning" ? "text-amber-600 dark:text-amber-400" : "text-muted-foreground",
              )}
            >
              {summary.length}/50
            </span>
          </div>
          <MessageBody value={body} onChange={setBody} disabled={ai.generating} textareaRef={bodyRef} />
        </div>
        <div className="flex w-36 shrink-0 flex-col gap-1">
          <ActionButton
            tooltip="Generate commit message"
            hint="⌘⇧A"
            variant="outline"
            disabled={ai.generating || (!amend && stagedCount === 0)}
            onClick={generate}
          >
            {ai.generating ? <Spinner /> : <Sparkles />}
            Generate with AI
          </ActionButton>
          <ActionButton
            tooltip={amend ? "Amend last commit" : "Commit staged changes"}
            hint="⌘↵"
            variant="brand"
            disabled={!enabled}
            onClick={() => void commit(false)}
          >
            {committing && <Spinner />}
            {amend ? "Amend" : "Commit"}
          </ActionButton>
          <ActionButton
            tooltip={amend ? "Amend and push" : "Commit and push"}
            hint="⌘⇧↵"
            variant="outline"
            disabled={!enabled}
            onClick={() => void commit(true)}
          >
            {amend ? "Amend & Push" : "Commit & Push"}
          </ActionButton>
        </div>
      </div>
    </>
  );
}

interface MessageBodyProps {
  value: string;
  onChange: (value: string) => void;
  disabled: boolean;
  textareaRef: React.RefObject<HTMLTextAreaElement | null>;
}

/** The body field with its 72-column guide, which scrolls sideways with the text. */
function MessageBody({ value, onChange, disabled, textareaRef }: MessageBodyProps) {
  const [scrollLeft, setScrollLeft] = useState(0);
  // The textarea's left padding (px-2.5) plus 72 monospace columns.
  const guideLeft = `calc(0.625rem + ${GUIDE_COLUMN}ch - ${scrollLeft}px)`;
  return (
    <div className="relative min-h-0 flex-1 overflow-hidden rounded-md font-mono text-xs">
      <Textarea
        ref={textareaRef}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onScroll={(e) => setScrollLeft(e.currentTarget.scrollLeft)}
        disabled={disabled}
        aria-label="Description"
        placeholder="Describe your changes in detail (optional)"
        wrap="off"
        autoCapitalize="off"
        autoCorrect="off"
        autoComplete="off"
        spellCheck={false}
        className="h-full min-h-0 resize-none font-mono text-xs"
      />
      {/* A plain line: text past it is a matter of style, not an error, so nothing is tinted. */}
      <div
        aria-hidden
        data-testid="wrap-guide"
        className="pointer-events-none absolute inset-y-px w-px bg-muted-foreground/30"
        style={{ left: guideLeft }}
      />
      <div
        aria-hidden
        className="pointer-events-none absolute bottom-1 right-2 text-right font-sans text-[10px] leading-tight text-muted-foreground/70"
      >
        <div>Wrap lines at 72 chars</div>
        <div>
          Explain <em>why</em>, not <em>what</em>
        </div>
      </div>
    </div>
  );
}

interface ActionButtonProps {
  tooltip: string;
  hint: string;
  variant: "outline" | "brand";
  disabled: boolean;
  onClick: () => void;
  children: React.ReactNode;
}

function ActionButton({ tooltip, hint, variant, disabled, onClick, children }: ActionButtonProps) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        {/* A disabled button takes no pointer events; the wrapper still shows the tooltip. */}
        <span className="flex">
          <Button variant={variant} size="sm" disabled={disabled} onClick={onClick} className="h-7 flex-1 text-xs">
            {children}
          </Button>
        </span>
      </TooltipTrigger>
      <TooltipContent>
        {tooltip}
        <span className="ml-2 text-muted-foreground">{shortcutHint(hint)}</span>
      </TooltipContent>
    </Tooltip>
  );
}

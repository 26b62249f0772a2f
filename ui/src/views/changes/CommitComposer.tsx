import { Sparkles } from "lucide-react";
import { useEffect, useRef } from "react";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { Switch } from "@/components/ui/switch";
import { cn } from "@/lib/utils";
import { ActionButton, MessageBody } from "./ComposerFields";
import { canCommit, summaryCounterTone } from "./message";
import { useBarHeight } from "./useBarHeight";
import { useCommitComposer, type ComposerInput } from "./useCommitComposer";
import { useComposerCommands } from "./useComposerCommands";

export type { ComposerServices } from "./useCommitComposer";

/**
 * The commit bar. It stays mounted with the panel while closed, so its shortcuts and menu
 * commands work and a half-written message survives closing the bar. The message fields are
 * local state: typing never waits on the core or re-draws the file lists. A copy goes to the
 * repository's draft, which outlives the panel when the tab shows another view.
 */
export function CommitComposer(props: ComposerInput) {
  const { stagedCount } = props;
  const composer = useCommitComposer(props);
  useComposerCommands(composer);
  const { status, open, summary, setSummary, body, setBody, amend, amendInfo, onAmendSwitch } = composer;
  const { committing, generating, commit, generate } = composer;
  const { height, startResize } = useBarHeight();

  const summaryRef = useRef<HTMLInputElement>(null);
  const bodyRef = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => summaryRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open]);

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
              disabled={generating}
              aria-label="Summary"
              placeholder={
                generating ? "Generating commit message..." : amend ? "Amend summary..." : "Summary (50 chars or less)"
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
          <MessageBody value={body} onChange={setBody} disabled={generating} textareaRef={bodyRef} />
        </div>
        <div className="flex w-36 shrink-0 flex-col gap-1">
          <ActionButton
            tooltip="Generate commit message"
            hint="⌘⇧A"
            variant="outline"
            disabled={generating || (!amend && stagedCount === 0)}
            onClick={generate}
          >
            {generating ? <Spinner /> : <Sparkles />}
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

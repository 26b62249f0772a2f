// Merging: the merge button with its method menu, the commit message box, and the banner that
// says whether GitHub would merge the branch.

import { useEffect, useRef } from "react";
import { AlertTriangle, Check, ChevronDown, GitMerge, Loader2 } from "lucide-react";
import { cn } from "@/lib/utils";
import { MERGE_METHODS, methodLabel, type MergeBanner, type MergeButtonLook, type MergeMethod } from "./rules";
import type { MergeChoice } from "./useMergeChoice";

export function MergeButton({
  look,
  choice,
  methodMenu,
  merging,
  archived,
  onMerge,
}: {
  look: MergeButtonLook;
  choice: MergeChoice;
  /** Whether the repository allows more than one method to pick from. */
  methodMenu: boolean;
  merging: boolean;
  archived: boolean;
  onMerge: () => void;
}) {
  return (
    <div className="relative flex">
      <button
        type="button"
        title={look.tooltip ?? undefined}
        disabled={look.blocked || merging || archived}
        onClick={onMerge}
        className={cn(
          "inline-flex items-center gap-1.5 rounded-l px-3 py-1 font-medium text-white disabled:cursor-not-allowed",
          !methodMenu && "rounded-r",
          look.tone === "conflict" && "bg-red-600/50",
          (look.tone === "checking" || look.tone === "pending" || look.tone === "failing") && "bg-amber-600",
          look.tone === "ready" && "bg-green-600 hover:bg-green-700",
          (merging || archived) && "opacity-60",
        )}
      >
        {merging || look.tone === "checking" || look.tone === "pending" ? (
          <Loader2 className="size-3.5 animate-spin" />
        ) : look.tone === "failing" ? (
          <AlertTriangle className="size-3.5" />
        ) : (
          <GitMerge className="size-3.5" />
        )}
        {look.label}
      </button>
      {methodMenu && (
        <MethodMenu
          open={choice.menuOpen}
          setOpen={choice.setMenuOpen}
          methods={choice.methods}
          chosen={choice.chosen}
          disabled={look.tone === "conflict"}
          onChoose={choice.chooseMethod}
          tone={look.tone}
        />
      )}
    </div>
  );
}

function MethodMenu({
  open,
  setOpen,
  methods,
  chosen,
  disabled,
  onChoose,
  tone,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  methods: MergeMethod[];
  chosen: MergeMethod;
  disabled: boolean;
  onChoose: (m: MergeMethod) => void;
  tone: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [open, setOpen]);
  return (
    <div ref={ref}>
      <button
        type="button"
        aria-label="Merge method"
        disabled={disabled}
        onClick={() => setOpen(!open)}
        className={cn(
          "h-full rounded-r border-l border-white/30 px-1.5 text-white disabled:cursor-not-allowed",
          tone === "conflict" ? "bg-red-600/50" : tone === "ready" ? "bg-green-600 hover:bg-green-700" : "bg-amber-600",
        )}
      >
        <ChevronDown className="size-3.5" />
      </button>
      {open && (
        <div role="menu" className="absolute right-0 top-8 z-20 w-72 rounded-md border border-border bg-popover p-1 shadow-lg">
          {MERGE_METHODS.filter((m) => methods.includes(m.method)).map((m) => (
            <button
              key={m.method}
              type="button"
              role="menuitemradio"
              aria-checked={m.method === chosen}
              className="flex w-full items-start gap-2 rounded px-2 py-1.5 text-left hover:bg-muted"
              onClick={() => onChoose(m.method)}
            >
              <Check className={cn("mt-0.5 size-3.5", m.method === chosen ? "opacity-100" : "opacity-0")} />
              <span>
                <span className="block font-medium">{methodLabel(m.method)}</span>
                <span className="block text-muted-foreground">{m.description}</span>
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

export function CommitMessageBox({ choice, archived }: { choice: MergeChoice; archived: boolean }) {
  const { commitBoxOpen, commitTitle, commitMessage } = choice;
  return (
    <div className="rounded-md border border-border text-[12px]">
      <button type="button" className="flex w-full items-center gap-1 px-3 py-1.5 text-left" onClick={choice.toggleCommitBox}>
        <ChevronDown className={cn("size-3.5 transition-transform", !commitBoxOpen && "-rotate-90")} />
        <span className="font-medium">Commit message</span>
        {!commitBoxOpen && (
          <span className="truncate text-muted-foreground">{commitTitle ? `— ${commitTitle}` : "Click to customize"}</span>
        )}
      </button>
      {commitBoxOpen && (
        <div className="flex flex-col gap-2 px-3 pb-3">
          <label className="flex flex-col gap-1">
            Title
            <input
              className="rounded border border-border bg-background px-2 py-1"
              placeholder={choice.chosen === "squash" ? "Squash commit title" : "Merge commit title"}
              value={commitTitle}
              disabled={archived}
              onChange={(e) => choice.setCommitTitle(e.target.value)}
            />
          </label>
          <label className="flex flex-col gap-1">
            Message
            <textarea
              rows={3}
              className="rounded border border-border bg-background px-2 py-1"
              placeholder="Optional commit message body"
              value={commitMessage}
              disabled={archived}
              onChange={(e) => choice.setCommitMessage(e.target.value)}
            />
          </label>
          <button type="button" className="self-start text-brand hover:underline" onClick={choice.resetCommitText}>
            Reset to default
          </button>
        </div>
      )}
    </div>
  );
}

export function MergeStatusBanner({ banner }: { banner: MergeBanner }) {
  return (
    <div
      data-testid="pr-merge-banner"
      className={cn(
        "rounded-md border px-3 py-2 text-[12px]",
        banner.tone === "red" && "border-red-500/40 bg-red-500/10",
        banner.tone === "amber" && "border-amber-500/40 bg-amber-500/10",
        banner.tone === "green" && "border-green-500/40 bg-green-500/10",
        banner.tone === "checking" && "border-border",
      )}
    >
      <div className="flex items-center gap-2 font-medium">
        {banner.tone === "checking" ? (
          <Loader2 className="size-3.5 animate-spin" />
        ) : banner.tone === "green" ? (
          <Check className="size-3.5 text-green-600" />
        ) : (
          <AlertTriangle className={cn("size-3.5", banner.tone === "red" ? "text-red-600" : "text-amber-600")} />
        )}
        {banner.title}
      </div>
      {banner.detail && <div className="mt-0.5 text-muted-foreground">{banner.detail}</div>}
    </div>
  );
}

// The confirmation dialogs of the log's commit operations, and its two result banners.

import { useId, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import { Spinner } from "@/components/ui/spinner";
import { cn } from "@/lib/utils";
import { CheckRow, Field } from "@/views/branches/parts";
import {
  detachText,
  RESET_MODES,
  RESET_PUSHED_WARNING,
  resetMoveWarning,
  resetOverwriteWarning,
  resetTitleText,
  revertText,
  TAG_MESSAGE_NEEDED,
  tagFormBlocker,
  type Banner,
  type ResetMode,
} from "./rules";
import type { ResetOverwrites } from "@/lib/types";
import type { CommitOps, OpTarget } from "./useCommitOps";

function CommitBox({ target }: { target: OpTarget }) {
  return (
    <div className="flex min-w-0 items-center gap-2 rounded-md border border-border bg-muted/40 px-3 py-2 text-xs" data-testid="commit-box">
      <span className="shrink-0 font-mono text-muted-foreground">{target.shortHash}</span>
      <span className="truncate">{target.message}</span>
    </div>
  );
}

/** A dialog that cannot be closed while its call runs. */
function OpDialog({
  open,
  running,
  onCancel,
  title,
  description,
  children,
  footer,
}: {
  open: boolean;
  running: boolean;
  onCancel: () => void;
  title: string;
  description: string;
  children?: React.ReactNode;
  footer: React.ReactNode;
}) {
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next && !running) onCancel();
      }}
    >
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription className="break-words">{description}</DialogDescription>
        </DialogHeader>
        {children}
        <DialogFooter>{footer}</DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

function Footer({
  running,
  onCancel,
  onConfirm,
  disabled,
  destructive,
  label,
}: {
  running: boolean;
  onCancel: () => void;
  onConfirm: () => void;
  disabled?: boolean;
  destructive?: boolean;
  label: string;
}) {
  return (
    <>
      <Button variant="outline" size="sm" disabled={running} onClick={onCancel}>
        Cancel
      </Button>
      <Button variant={destructive ? "destructive" : "brand"} size="sm" disabled={running || disabled} onClick={onConfirm}>
        {running && <Spinner />}
        {label}
      </Button>
    </>
  );
}

export function DetachDialog({ ops }: { ops: CommitOps }) {
  const t = ops.detachTarget;
  return (
    <OpDialog
      open={t !== null}
      running={false}
      onCancel={ops.cancelDetach}
      title="Detach HEAD?"
      description={t ? detachText(t.shortHash) : ""}
      footer={<Footer running={false} onCancel={ops.cancelDetach} onConfirm={ops.confirmDetach} label="Detach HEAD" />}
    >
      {t && <CommitBox target={t} />}
    </OpDialog>
  );
}

export function RevertDialog({ ops }: { ops: CommitOps }) {
  const t = ops.revertTarget;
  const running = ops.running === "revert";
  return (
    <OpDialog
      open={t !== null}
      running={running}
      onCancel={ops.cancelRevert}
      title="Revert Commit?"
      description={t ? revertText(t.shortHash) : ""}
      footer={<Footer running={running} onCancel={ops.cancelRevert} onConfirm={() => void ops.confirmRevert()} label="Revert" />}
    >
      {t && <CommitBox target={t} />}
    </OpDialog>
  );
}

export function ResetDialog({ ops, branch }: { ops: CommitOps; branch: string | null }) {
  const r = ops.reset;
  const running = ops.running === "reset";
  const groupId = useId();
  const move = r ? resetMoveWarning(r.count, r.mode) : null;
  const overwrite = r?.overwrites ? resetOverwriteWarning(r.overwrites.total, r.mode) : null;
  return (
    <OpDialog
      open={r !== null}
      running={running}
      onCancel={ops.cancelReset}
      title="Reset Current Branch"
      description={r ? resetTitleText(branch, r.target.shortHash) : ""}
      footer={
        <Footer
          running={running}
          onCancel={ops.cancelReset}
          onConfirm={() => void ops.confirmReset()}
          destructive={r?.mode === "hard"}
          label={`Reset (${r?.mode ?? "mixed"})`}
        />
      }
    >
      {r && (
        <div className="grid gap-3">
          <CommitBox target={r.target} />
          <div className="grid gap-1.5">
            <span className="text-xs font-medium" id={groupId}>
              Mode
            </span>
            <RadioGroup
              aria-labelledby={groupId}
              value={r.mode}
              onValueChange={(v) => ops.setResetMode(v as ResetMode)}
              disabled={running}
            >
              {RESET_MODES.map((m) => (
                <label key={m.mode} className="flex cursor-default items-center gap-2 text-xs">
                  <RadioGroupItem value={m.mode} aria-label={m.label} />
                  <span className="font-medium">{m.label}</span>
                  <span className="text-muted-foreground">— {m.hint}</span>
                </label>
              ))}
            </RadioGroup>
          </div>
          {move && (
            <p role="note" className="text-xs text-amber-600 dark:text-amber-400">
              {move}
            </p>
          )}
          {r.pushed && (
            <p role="note" className="text-xs text-destructive">
              {RESET_PUSHED_WARNING}
            </p>
          )}
          {overwrite && r.overwrites && <OverwriteList warning={overwrite} overwrites={r.overwrites} />}
        </div>
      )}
    </OpDialog>
  );
}

/** The untracked files a hard reset would write over, which it moves to the stash first. */
function OverwriteList({ warning, overwrites }: { warning: string; overwrites: ResetOverwrites }) {
  const listId = useId();
  const more = overwrites.total - overwrites.files.length;
  return (
    <div role="note" className="grid gap-1.5 text-xs">
      <p id={listId} className="text-amber-600 dark:text-amber-400">
        {warning}
      </p>
      <ul
        aria-labelledby={listId}
        className="max-h-32 overflow-auto rounded-md border border-border bg-muted/40 px-3 py-1.5 font-mono"
      >
        {overwrites.files.map((f) => (
          <li key={f.path} className="flex min-w-0 gap-2">
            <span className="truncate" title={f.path}>
              {f.path}
            </span>
            {f.ignored && <span className="shrink-0 font-sans text-muted-foreground">(ignored)</span>}
          </li>
        ))}
      </ul>
      {more > 0 && <p className="text-muted-foreground">and {more} more</p>}
    </div>
  );
}

export function TagDialog({ ops }: { ops: CommitOps }) {
  const t = ops.tagTarget;
  // A new form per target: what was typed for one commit is not offered for the next.
  return t ? <TagForm key={t.hash} ops={ops} target={t} /> : null;
}

function TagForm({ ops, target }: { ops: CommitOps; target: OpTarget }) {
  const [name, setName] = useState("");
  const [annotated, setAnnotated] = useState(false);
  const [message, setMessage] = useState("");
  const [push, setPush] = useState(false);
  const running = ops.running === "tag";
  const nameId = useId();
  const messageId = useId();
  const blocker = tagFormBlocker(name, annotated, message);
  const submit = () => {
    if (blocker !== null || running) return;
    void ops.confirmTag({ name, annotated, message, push });
  };
  return (
    <OpDialog
      open
      running={running}
      onCancel={ops.cancelTag}
      title="Create Tag"
      description={`Create a tag at commit ${target.shortHash}`}
      footer={<Footer running={running} onCancel={ops.cancelTag} onConfirm={submit} disabled={blocker !== null} label="Create Tag" />}
    >
      <div className="grid gap-3">
        <Field label="Tag Name" htmlFor={nameId}>
          <Input
            id={nameId}
            autoFocus
            value={name}
            placeholder="v1.0.0"
            disabled={running}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                submit();
              }
            }}
          />
        </Field>
        <CheckRow checked={annotated} onChange={setAnnotated} disabled={running}>
          Annotated tag
        </CheckRow>
        {annotated && (
          <Field label="Message" htmlFor={messageId} hint={blocker === "message" ? TAG_MESSAGE_NEEDED : undefined}>
            <Input
              id={messageId}
              value={message}
              placeholder="Release 1.0.0"
              disabled={running}
              onChange={(e) => setMessage(e.target.value)}
            />
          </Field>
        )}
        <CheckRow checked={push} onChange={setPush} disabled={running}>
          Push tag to remote after creation
        </CheckRow>
      </div>
    </OpDialog>
  );
}

export function BranchDialog({ ops }: { ops: CommitOps }) {
  const t = ops.branchTarget;
  return t ? <BranchForm key={t.hash} ops={ops} target={t} /> : null;
}

function BranchForm({ ops, target }: { ops: CommitOps; target: OpTarget }) {
  const [name, setName] = useState("");
  const [checkout, setCheckout] = useState(true);
  const running = ops.running === "branch";
  const nameId = useId();
  const submit = () => {
    if (name.trim() === "" || running) return;
    void ops.confirmBranch({ name, checkout });
  };
  return (
    <OpDialog
      open
      running={running}
      onCancel={ops.cancelBranch}
      title="Create Branch"
      description={`Create a new branch from commit ${target.shortHash}`}
      footer={
        <Footer running={running} onCancel={ops.cancelBranch} onConfirm={submit} disabled={name.trim() === ""} label="Create Branch" />
      }
    >
      <div className="grid gap-3">
        <Field label="Branch Name" htmlFor={nameId}>
          <Input
            id={nameId}
            autoFocus
            value={name}
            placeholder="feature/my-feature"
            disabled={running}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                submit();
              }
            }}
          />
        </Field>
        <CheckRow checked={checkout} onChange={setCheckout} disabled={running}>
          Switch to new branch after creation
        </CheckRow>
      </div>
    </OpDialog>
  );
}

/** A result line: green for success, red for failure, one line, closed with "Dismiss". */
export function ResultBanner({ banner, onDismiss, label }: { banner: Banner | null; onDismiss: () => void; label: string }) {
  if (!banner) return null;
  return (
    <div
      role="status"
      aria-label={label}
      data-success={banner.success}
      className={cn(
        "flex shrink-0 items-center gap-2 border-t px-3 py-1.5 text-xs",
        banner.success
          ? "border-emerald-500/40 bg-emerald-500/10 text-emerald-700 dark:text-emerald-400"
          : "border-destructive/40 bg-destructive/10 text-destructive",
      )}
    >
      <span className="min-w-0 flex-1 truncate" title={banner.message}>
        {banner.message}
      </span>
      <button
        type="button"
        onClick={onDismiss}
        className="shrink-0 rounded-sm px-1.5 py-0.5 text-[11px] font-medium hover:bg-foreground/10"
      >
        Dismiss
      </button>
    </div>
  );
}

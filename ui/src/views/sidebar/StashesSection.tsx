// The stashes section: apply (and drop), apply and keep, rename and delete.

import { Archive } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuSeparator,
  ContextMenuTrigger,
} from "@/components/ui/context-menu";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { applyStash, dropStash, renameStash } from "@/data/branches";
import { errorMessage } from "@/lib/errors";
import { emit, listen, type Unlisten } from "@/lib/ipc";
import { announceRefresh } from "@/lib/refresh";
import { relativeTime } from "@/lib/relativeTime";
import { readText, writeText } from "@/lib/storage";
import type { StashRow } from "@/lib/types";
import { cn } from "@/lib/utils";
import { CheckRow, ErrorBox, Field, Note, SubmitFooter } from "@/views/branches/parts";
import { useDialogSubmit } from "@/views/branches/submit";
import { SectionHeader, Tip } from "./parts";

export const DELETE_AFTER_APPLY_KEY = "korvane:stash-delete-after-apply";

/** A graph row's stash that the stash list no longer holds (applied or deleted meanwhile). */
export function stashGoneText(oid: string): string {
  return `Stash ${oid.slice(0, 7)} is no longer in the stash list`;
}

/** The number in "stash@{3}", or null. */
export function stashNumber(ref: string): number | null {
  const m = /\{(\d+)\}/.exec(ref);
  return m ? Number(m[1]) : null;
}

const MONTH_MS = 30 * 86_400_000;

/** "just now", "5m ago", "3h ago", "2d ago" under 30 days, else the local date. */
export function relativeStashDate(date: Date, now: number): string {
  if (now - date.getTime() >= MONTH_MS) return date.toLocaleDateString();
  return relativeTime(date.getTime(), now);
}

export function stashDateText(text: string, now: number): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return `${relativeStashDate(date, now)} — ${date.toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" })}`;
}

interface Props {
  repoPath: string;
  stashes: readonly StashRow[];
  open: boolean;
  onToggle: () => void;
  selectedCommitHash: string | null;
  selectCommit: (hash: string) => void;
  onError: (message: string | null) => void;
}

export function StashesSection({ repoPath, stashes, open, onToggle, selectedCommitHash, selectCommit, onError }: Props) {
  const [busy, setBusy] = useState<string | null>(null);
  const busyRef = useRef(false);
  const [applying, setApplying] = useState<StashRow | null>(null);
  const [deleting, setDeleting] = useState<StashRow | null>(null);
  const [renaming, setRenaming] = useState<StashRow | null>(null);
  const [deleteAfter, setDeleteAfter] = useState(() => readText(DELETE_AFTER_APPLY_KEY, "true") !== "false");

  const run = useCallback(async (ref: string, work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(ref);
    try {
      await work();
    } catch (error) {
      onError(errorMessage(error));
    } finally {
      busyRef.current = false;
      setBusy(null);
    }
  }, [onError]);

  const apply = useCallback(
    (stashRef: string, pop: boolean) =>
      run(stashRef, async () => {
        await applyStash(repoPath, stashRef, pop);
        const index = stashNumber(stashRef);
        if (pop && index !== null) void emit("stash-dropped", { index }).catch(() => {});
        void announceRefresh(repoPath, "mutation", ["status", "stashes", "log"]);
      }),
    [repoPath, run],
  );

  const drop = (stash: StashRow) =>
    run(stash.ref, async () => {
      await dropStash(repoPath, stash.ref);
      const index = stashNumber(stash.ref);
      if (index !== null) void emit("stash-dropped", { index }).catch(() => {});
      void announceRefresh(repoPath, "mutation", ["stashes", "log"]);
    });

  const deleteAfterRef = useRef(deleteAfter);
  const stashesRef = useRef(stashes);
  const onErrorRef = useRef(onError);
  useEffect(() => {
    deleteAfterRef.current = deleteAfter;
    stashesRef.current = stashes;
    onErrorRef.current = onError;
  });
  useEffect(() => {
    let ended = false;
    const offs: Unlisten[] = [];
    const keep = (u: Unlisten) => (ended ? u() : offs.push(u));
    listen("sidebar:stash-apply", ({ payload }) => {
      const ref = (payload as { stashRef?: unknown } | null)?.stashRef;
      if (!ended && typeof ref === "string") void apply(ref, deleteAfterRef.current);
    }).then(keep, () => {});
    listen("sidebar:stash-drop", ({ payload }) => {
      const stash = (payload as { stash?: unknown } | null)?.stash as StashRow | undefined;
      if (!ended && stash && typeof stash.ref === "string") setDeleting(stash);
    }).then(keep, () => {});
    listen("sidebar:stash-action", ({ payload }) => {
      const { oid, action } = (payload ?? {}) as { oid?: unknown; action?: unknown };
      if (ended || typeof oid !== "string") return;
      // Found by commit id in the list as it stands: a stash's number moves as others come and go.
      const stash = stashesRef.current.find((s) => s.oid === oid);
      if (!stash) {
        onErrorRef.current(stashGoneText(oid));
        return;
      }
      if (action === "apply") setApplying(stash);
      else if (action === "apply-keep") void apply(stash.ref, false);
      else if (action === "rename") setRenaming(stash);
      else if (action === "delete") setDeleting(stash);
    }).then(keep, () => {});
    return () => {
      ended = true;
      for (const u of offs.splice(0)) u();
    };
  }, [apply]);

  // Read when the section mounts; the sidebar is built anew each time its tab becomes active.
  const [now] = useState(() => Date.now());

  return (
    <>
      <SectionHeader label="Stashes" icon={<Archive />} open={open} onToggle={onToggle} count={stashes.length} />
      {open && (
        <div role="list" aria-label="Stashes">
          {stashes.length === 0 ? (
            <div className="py-1 pl-5 text-[12px] text-muted-foreground">No stashes</div>
          ) : (
            stashes.map((stash) => (
              <ContextMenu key={`${stash.oid}:${stash.ref}`}>
                <ContextMenuTrigger asChild>
                  <div>
                    <Tip label={`${stash.message}\n${stashDateText(stash.date, now)}`}>
                      <div
                        role="listitem"
                        aria-label={`stash ${stash.index}: ${stash.message}`}
                        tabIndex={0}
                        onClick={() => selectCommit(stash.oid)}
                        onKeyDown={(e) => {
                          if (e.key === "Enter" || e.key === " ") {
                            e.preventDefault();
                            selectCommit(stash.oid);
                          }
                        }}
                        className={cn(
                          "flex h-6 cursor-default items-center gap-1.5 pr-2 pl-5 text-[12px] hover:bg-accent/60",
                          selectedCommitHash === stash.oid && "bg-accent",
                        )}
                      >
                        <span className="font-mono text-[10px] text-muted-foreground">{stash.index}</span>
                        <span className="min-w-0 flex-1 truncate">{stash.message}</span>
                        {busy === stash.ref && <Spinner className="size-3" />}
                      </div>
                    </Tip>
                  </div>
                </ContextMenuTrigger>
                <ContextMenuContent>
                  <ContextMenuItem onSelect={() => setApplying(stash)}>Apply stash</ContextMenuItem>
                  <ContextMenuItem onSelect={() => void apply(stash.ref, false)}>Apply and keep stash</ContextMenuItem>
                  <ContextMenuSeparator />
                  <ContextMenuItem onSelect={() => setRenaming(stash)}>Rename stash…</ContextMenuItem>
                  <ContextMenuSeparator />
                  <ContextMenuItem destructive onSelect={() => setDeleting(stash)}>
                    Delete stash
                  </ContextMenuItem>
                </ContextMenuContent>
              </ContextMenu>
            ))
          )}
        </div>
      )}

      <Dialog open={applying !== null} onOpenChange={(o) => !o && setApplying(null)}>
        <DialogContent className="sm:max-w-md">
          <DialogHeader>
            <DialogTitle>Apply Stash</DialogTitle>
            <DialogDescription>
              Apply stash {applying?.index}: {applying?.message}
            </DialogDescription>
          </DialogHeader>
          <CheckRow
            checked={deleteAfter}
            onChange={(v) => {
              setDeleteAfter(v);
              writeText(DELETE_AFTER_APPLY_KEY, v ? "true" : "false");
            }}
          >
            Delete stash after applying
          </CheckRow>
          <SubmitFooter
            onCancel={() => setApplying(null)}
            onSubmit={() => {
              const stash = applying;
              setApplying(null);
              if (stash) void apply(stash.ref, deleteAfter);
            }}
          >
            Apply
          </SubmitFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={deleting !== null} onOpenChange={(o) => !o && setDeleting(null)}>
        <DialogContent className="sm:max-w-md">
          <DialogHeader>
            <DialogTitle>Delete Stash</DialogTitle>
            <DialogDescription>
              Are you sure you want to delete stash {deleting?.index}: {deleting?.message}? This cannot be undone.
            </DialogDescription>
          </DialogHeader>
          <SubmitFooter
            onCancel={() => setDeleting(null)}
            variant="destructive"
            onSubmit={() => {
              const stash = deleting;
              setDeleting(null);
              if (stash) void drop(stash);
            }}
          >
            Delete
          </SubmitFooter>
        </DialogContent>
      </Dialog>

      <RenameStashDialog repoPath={repoPath} stash={renaming} onClose={() => setRenaming(null)} />
    </>
  );
}

function RenameStashDialog({ repoPath, stash, onClose }: { repoPath: string; stash: StashRow | null; onClose: () => void }) {
  const [running, setRunning] = useState(false);
  return (
    <Dialog open={stash !== null} onOpenChange={(o) => !o && !running && onClose()}>
      <DialogContent className="sm:max-w-md" hideClose={running}>
        {stash && <RenameStashBody repoPath={repoPath} stash={stash} onClose={onClose} running={running} setRunning={setRunning} />}
      </DialogContent>
    </Dialog>
  );
}

function RenameStashBody({
  repoPath,
  stash,
  onClose,
  running,
  setRunning,
}: {
  repoPath: string;
  stash: StashRow;
  onClose: () => void;
  running: boolean;
  setRunning: (running: boolean) => void;
}) {
  const [text, setText] = useState(stash.message);
  // The dialog around holds the flag: it refuses to close while the stash stack is rewritten.
  const { error, setError, run } = useDialogSubmit([running, setRunning]);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const t = window.setTimeout(() => {
      input.current?.focus();
      input.current?.select();
    }, 50);
    return () => window.clearTimeout(t);
  }, []);

  const submit = async () => {
    if (running) return;
    const message = text.trim();
    if (message === "") {
      setError("Stash message cannot be empty");
      return;
    }
    if (message === stash.message) {
      onClose();
      return;
    }
    // The last message stays up until this try has its own outcome.
    await run(
      async () => {
        await renameStash(repoPath, stash.ref, message);
        void emit("stash-renamed", { oid: stash.oid, message }).catch(() => {});
        onClose();
        void announceRefresh(repoPath, "mutation", ["stashes", "log"]);
      },
      { keepError: true },
    );
  };

  return (
    <>
      <DialogHeader>
        <DialogTitle>Rename stash</DialogTitle>
        <DialogDescription>Update the message for stash {stash.index}.</DialogDescription>
      </DialogHeader>
      <Field label="New message" htmlFor="stash-new-message">
        <Input
          id="stash-new-message"
          ref={input}
          placeholder="Stash message"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              void submit();
            }
          }}
        />
      </Field>
      <Note>Git has no native rename — korvane rewrites the stash stack to preserve the order.</Note>
      <ErrorBox message={error} />
      <SubmitFooter
        onCancel={onClose}
        cancelDisabled={running}
        disabled={running || text.trim() === "" || text.trim() === stash.message}
        onSubmit={submit}
      >
        {running ? "Renaming…" : "Rename"}
      </SubmitFooter>
    </>
  );
}

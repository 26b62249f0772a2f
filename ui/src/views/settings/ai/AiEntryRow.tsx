import { Eye, EyeOff, Pencil, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState, type FocusEvent, type KeyboardEvent, type ReactNode } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { setConfigValue, unmaskedConfigValue, unsetConfigValue, validateCredential } from "@/data/aiSettings";
import { notifySuccess, notifyWarning, reportError } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import type { ConfigDetail } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  AI_MODELS,
  clearedText,
  displayValue,
  entryDescription,
  entryLabel,
  initialEditText,
  isModelKey,
  rejectedText,
  savedText,
  SOURCE_BADGE_CLASS,
  unverifiedText,
  VALIDATED_KEYS,
  type Scope,
} from "./entries";
import { canReveal, environmentNote, showsBuiltIn } from "../rules";
import { useSecretReveal } from "../secret";

export interface AiEntryRowProps {
  entry: ConfigDetail;
  repoPath: string;
  onReload: () => void;
}

export function SourceBadge({ source }: { source: string }) {
  return (
    <span
      className={cn(
        "inline-flex h-4 items-center rounded-full px-1.5 text-[10px] font-medium",
        SOURCE_BADGE_CLASS[source] ?? SOURCE_BADGE_CLASS.default,
      )}
    >
      {source}
    </span>
  );
}

function IconAction({ label, onClick, disabled, children }: { label: string; onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return (
    <Button variant="ghost" size="icon-sm" className="size-6" aria-label={label} title={label} onClick={onClick} disabled={disabled}>
      {children}
    </Button>
  );
}

/** One credential or model entry: its value (a credential masked), and its editor. */
export function AiEntryRow({ entry, repoPath, onReload }: AiEntryRowProps) {
  const { key, effectiveSource: source, isCredential } = entry;
  const label = entryLabel(key);
  const description = entryDescription(key);
  const [editing, setEditing] = useState(false);
  const [scope, setScope] = useState<Scope>("global");
  const [editText, setEditText] = useState("");
  const [typedVisible, setTypedVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const inputRef = useRef<HTMLInputElement | HTMLSelectElement | null>(null);

  const secret = useSecretReveal();
  const reveal = {
    value: secret.revealed,
    loading: secret.loading,
    hide: secret.hide,
    show: () => {
      secret.reveal(async () => (await unmaskedConfigValue(repoPath, key)) ?? "").catch(() => reportError("Error", "Could not reveal value"));
    },
  };

  useEffect(() => {
    if (!editing) return;
    const t = setTimeout(() => inputRef.current?.focus(), 50);
    return () => clearTimeout(t);
  }, [editing]);

  const announce = () => void announceRefresh(repoPath, "mutation", ["sidebar-core", "status"]);

  const startEdit = (inScope: Scope) => {
    reveal.hide();
    setScope(inScope);
    setEditText(initialEditText(entry));
    setTypedVisible(false);
    setEditing(true);
  };

  const closeEditor = () => {
    setEditing(false);
    setEditText("");
    setTypedVisible(false);
    reveal.hide();
  };

  const run = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const save = () =>
    run(async () => {
      const text = editText.trim();
      if (text === "") return;
      try {
        if (VALIDATED_KEYS.has(key)) {
          const status = await validateCredential(key, text);
          if (status === "invalid") {
            reportError("Invalid credential", rejectedText(key));
            return;
          }
          if (status === "unknown") notifyWarning("Saved (unverified)", unverifiedText(key));
        }
        await setConfigValue(repoPath, key, text, scope === "global");
        notifySuccess("Saved", savedText(key, scope));
        closeEditor();
        onReload();
        announce();
      } catch (error) {
        reportError("Error", error);
      }
    });

  const clear = (inScope: Scope) =>
    run(async () => {
      try {
        await unsetConfigValue(repoPath, key, inScope === "global");
        reveal.hide();
        notifySuccess("Cleared", clearedText(key, inScope));
        onReload();
        announce();
      } catch (error) {
        reportError("Error", error);
      }
    });

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      void save();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      closeEditor();
    }
  };

  // Leaving the row (pointer or keyboard focus) hides a revealed value. Focus that goes nowhere
  // (a button turning busy, a click on the page's background) is not a move: the pointer says.
  const onBlur = (e: FocusEvent<HTMLDivElement>) => {
    const next = e.relatedTarget as Node | null;
    if (next !== null && !e.currentTarget.contains(next)) reveal.hide();
  };

  const revealable = canReveal(entry);
  const note = environmentNote(entry);
  const shown = reveal.value !== null ? reveal.value || "—" : displayValue(entry);

  return (
    <div
      role="group"
      aria-label={label}
      className="flex flex-col gap-1.5 border-b border-border/60 py-3 last:border-b-0"
      onMouseLeave={reveal.hide}
      onBlur={onBlur}
    >
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{label}</span>
        <SourceBadge source={source} />
        <div className="ml-auto flex items-center gap-0.5">
          {source === "repo" && (
            <IconAction label="Clear repo override" onClick={() => void clear("repo")} disabled={busy}>
              <X className="size-3.5" />
            </IconAction>
          )}
          {source === "global" && isCredential && (
            <IconAction label="Remove credential" onClick={() => void clear("global")} disabled={busy}>
              <Trash2 className="size-3.5" />
            </IconAction>
          )}
          {(source === "repo" || source === "global") && !editing && (
            <IconAction label="Edit" onClick={() => startEdit(source === "repo" ? "repo" : "global")}>
              <Pencil className="size-3.5" />
            </IconAction>
          )}
        </div>
      </div>
      {description && <p className="text-xs text-muted-foreground">{description}</p>}

      {!editing && (
        <div className="flex items-center gap-2">
          <code
            data-testid="entry-value"
            className={cn(
              "min-w-0 flex-1 break-all rounded bg-muted/50 px-2 py-1 font-mono text-xs",
              reveal.value === null && showsBuiltIn(entry) && "text-muted-foreground",
            )}
          >
            {shown}
          </code>
          {revealable && (
            <Button
              variant="ghost"
              size="icon-sm"
              aria-label={reveal.value !== null ? "Hide" : "Show"}
              title={reveal.value !== null ? "Hide" : "Show"}
              onClick={reveal.value !== null ? reveal.hide : reveal.loading ? undefined : reveal.show}
              aria-busy={reveal.loading}
            >
              {reveal.loading ? <Spinner /> : reveal.value !== null ? <EyeOff className="size-3.5" /> : <Eye className="size-3.5" />}
            </Button>
          )}
        </div>
      )}

      {!editing && note && <p className="text-xs text-muted-foreground">{note}</p>}

      {!editing && source !== "repo" && (
        <div className="flex gap-2">
          {source === "global" ? (
            <Button variant="outline" size="sm" onClick={() => startEdit("repo")}>
              Override locally
            </Button>
          ) : (
            <>
              <Button variant="outline" size="sm" onClick={() => startEdit("repo")}>
                Set for this repo
              </Button>
              <Button variant="outline" size="sm" onClick={() => startEdit("global")}>
                Set globally
              </Button>
            </>
          )}
        </div>
      )}

      {editing && (
        <div className="flex flex-col gap-2 rounded-md border border-border bg-muted/30 p-2">
          {isModelKey(key) ? (
            <select
              ref={(el) => {
                inputRef.current = el;
              }}
              aria-label={label}
              value={editText}
              onChange={(e) => setEditText(e.target.value)}
              onKeyDown={onKeyDown}
              className="h-8 rounded-sm border border-input bg-background px-2 text-xs shadow-xs outline-none focus-visible:ring-2 focus-visible:ring-ring"
            >
              {editText === "" && (
                <option value="" disabled>
                  Choose a model
                </option>
              )}
              {AI_MODELS.map((m) => (
                <option key={m.value} value={m.value}>
                  {m.label}
                </option>
              ))}
            </select>
          ) : (
            <div className="flex items-center gap-1">
              <Input
                ref={(el) => {
                  inputRef.current = el;
                }}
                aria-label={label}
                type={isCredential && !typedVisible ? "password" : "text"}
                autoComplete="off"
                spellCheck={false}
                className="h-8 font-mono text-xs"
                placeholder={isCredential ? "Enter new value" : displayValue(entry)}
                value={editText}
                onChange={(e) => setEditText(e.target.value)}
                onKeyDown={onKeyDown}
              />
              {isCredential && (
                <Button
                  variant="ghost"
                  size="icon-sm"
                  aria-label={typedVisible ? "Hide typed value" : "Show typed value"}
                  title={typedVisible ? "Hide typed value" : "Show typed value"}
                  onClick={() => setTypedVisible((v) => !v)}
                >
                  {typedVisible ? <EyeOff className="size-3.5" /> : <Eye className="size-3.5" />}
                </Button>
              )}
            </div>
          )}
          <div className="flex items-center gap-1.5 text-xs">
            <span className="text-muted-foreground">Save to:</span>
            {(["repo", "global"] as const).map((s) => (
              <button
                key={s}
                type="button"
                aria-pressed={scope === s}
                onClick={() => setScope(s)}
                className={cn(
                  "rounded-full border px-2 py-0.5 text-[11px]",
                  scope === s
                    ? s === "repo"
                      ? "border-green-500 bg-green-500/15 text-green-700 dark:text-green-400"
                      : "border-blue-500 bg-blue-500/15 text-blue-700 dark:text-blue-400"
                    : "border-border text-muted-foreground hover:bg-accent",
                )}
              >
                {s}
              </button>
            ))}
            <div className="ml-auto flex gap-1.5">
              <Button variant="ghost" size="sm" onClick={closeEditor} disabled={busy}>
                Cancel
              </Button>
              <Button size="sm" onClick={() => void save()} disabled={busy || editText.trim() === ""}>
                {busy && <Spinner />}
                Save
              </Button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}

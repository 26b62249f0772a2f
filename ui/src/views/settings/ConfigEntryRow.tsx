import { Eye, EyeOff, FolderOpen, Pencil, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState, type FocusEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { reportError } from "@/lib/errors";
import { addToConfigArray, removeFromConfigArray, setConfigValue, unmaskedConfigValue, unsetConfigValue, validateCredential } from "@/data/settingsView";
import { openDialog } from "@/lib/ipc";
import { announceRefresh } from "@/lib/refresh";
import type { ConfigDetail } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  arrayValue,
  canReveal,
  canSave,
  checkedBeforeSaving,
  choicesOf,
  displayValue,
  environmentNote,
  fieldProblem,
  initialEditText,
  keyDescription,
  keyLabel,
  rowActions,
  showsBuiltIn,
  sourceOf,
  writesGlobal,
  type Scope,
  type Source,
} from "./rules";
import { useSecretReveal } from "./secret";

const BADGE_COLOURS: Record<Source, string> = {
  default: "bg-muted text-muted-foreground",
  global: "bg-blue-500/15 text-blue-600 dark:text-blue-400",
  repo: "bg-green-500/15 text-green-700 dark:text-green-400",
  environment: "bg-amber-500/15 text-amber-700 dark:text-amber-400",
};

/** The layer a value comes from, as a small badge with the layer's own name. */
export function SourceBadge({ source }: { source: Source }) {
  return (
    <span
      data-source={source}
      className={cn("inline-flex h-4 items-center rounded-full px-1.5 text-[10px] font-medium", BADGE_COLOURS[source])}
    >
      {source}
    </span>
  );
}

/** The "repo" and "global" buttons that choose the file a change is written to. */
export function ScopeButtons({ scope, onScope, disabled }: { scope: Scope; onScope: (s: Scope) => void; disabled?: boolean }) {
  const button = (s: Scope, chosen: string) => (
    <button
      type="button"
      aria-pressed={scope === s}
      disabled={disabled}
      onClick={() => onScope(s)}
      className={cn(
        "rounded-sm border px-2 py-0.5 text-xs disabled:opacity-50",
        scope === s ? chosen : "border-input text-muted-foreground hover:bg-accent",
      )}
    >
      {s}
    </button>
  );
  return (
    <span className="inline-flex items-center gap-1">
      {button("repo", "border-green-600 bg-green-600 text-white")}
      {button("global", "border-blue-600 bg-blue-600 text-white")}
    </span>
  );
}

function IconAction({ label, onClick, disabled, children }: { label: string; onClick: () => void; disabled?: boolean; children: ReactNode }) {
  return (
    <Button type="button" variant="ghost" size="icon-sm" className="size-6" aria-label={label} title={label} disabled={disabled} onClick={onClick}>
      {children}
    </Button>
  );
}

function afterWrite(repoPath: string | null, reload: () => void): void {
  reload();
  if (repoPath) void announceRefresh(repoPath, "mutation", ["sidebar-core", "status"]);
}

type Editing = { kind: "none" } | { kind: "string"; scope: Scope } | { kind: "array"; scope: Scope };

export interface ConfigEntryRowProps {
  entry: ConfigDetail;
  repoPath: string | null;
  reload: () => void;
}

/**
 * One configuration key: its value and the layer it comes from, and editors that write it to
 * the repository's file or the global one. A credential is shown masked, checked with its
 * service before it is written, and never put back into a field.
 */
export function ConfigEntryRow({ entry, repoPath, reload }: ConfigEntryRowProps) {
  const label = keyLabel(entry.key);
  const description = keyDescription(entry.key);
  const source = sourceOf(entry);
  const isArray = entry.type === "array";
  const [editing, setEditing] = useState<Editing>({ kind: "none" });
  const [text, setText] = useState("");
  const [showTyped, setShowTyped] = useState(false);
  const [busy, setBusy] = useState(false);
  const secret = useSecretReveal();
  const rowRef = useRef<HTMLDivElement>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const path = repoPath ?? "";

  const startEditing = (scope: Scope) => {
    secret.hide();
    if (isArray) {
      setText("");
      setEditing({ kind: "array", scope });
      return;
    }
    setText(initialEditText(entry));
    setShowTyped(false);
    setEditing({ kind: "string", scope });
    window.setTimeout(() => fieldRef.current?.focus(), 50);
  };

  const stopEditing = () => {
    setEditing({ kind: "none" });
    setText("");
    setShowTyped(false);
    secret.hide();
  };

  const clear = async (scope: Scope) => {
    setBusy(true);
    try {
      await unsetConfigValue(path, entry.key, writesGlobal(scope));
      toast("Cleared", { description: `${label} ${scope} value removed` });
      secret.hide();
      afterWrite(repoPath, reload);
    } catch (e) {
      reportError("Error", e);
    } finally {
      setBusy(false);
    }
  };

  const save = async (scope: Scope) => {
    const value = text.trim();
    if (!canSave(entry.key, entry.isCredential, value, busy)) return;
    setBusy(true);
    try {
      if (checkedBeforeSaving(entry.key)) {
        const status = await validateCredential(entry.key, value);
        if (status === "invalid") {
          reportError("Invalid credential", `The ${label} was rejected by the API. Please check the value and try again.`);
          return;
        }
        if (status === "unknown") {
          toast("Saved (unverified)", { description: `${label} saved but could not be verified — check your network connection.` });
        }
      }
      await setConfigValue(path, entry.key, value, writesGlobal(scope));
      toast("Saved", { description: `${label} updated (${scope})` });
      stopEditing();
      afterWrite(repoPath, reload);
    } catch (e) {
      reportError("Error", e);
    } finally {
      setBusy(false);
    }
  };

  const addElement = async (scope: Scope) => {
    const value = text.trim();
    if (value === "" || busy) return;
    setBusy(true);
    try {
      await addToConfigArray(path, entry.key, value, writesGlobal(scope));
      toast("Added", { description: `"${value}" added to ${label}` });
      setText("");
      afterWrite(repoPath, reload);
    } catch (e) {
      reportError("Error", e);
    } finally {
      setBusy(false);
    }
  };

  const removeElement = async (value: string, scope: Scope) => {
    setBusy(true);
    try {
      await removeFromConfigArray(path, entry.key, value, writesGlobal(scope));
      toast("Removed", { description: `"${value}" removed from ${label}` });
      afterWrite(repoPath, reload);
    } catch (e) {
      reportError("Error", e);
    } finally {
      setBusy(false);
    }
  };

  const toggleReveal = () => {
    if (secret.revealed !== null) {
      secret.hide();
      return;
    }
    secret
      .reveal(() => unmaskedConfigValue(path, entry.key))
      .catch(() => reportError("Error", "Could not reveal value"));
  };

  // A revealed secret goes back behind its mask as soon as the row is left.
  const leaveRow = (e: FocusEvent<HTMLDivElement>) => {
    if (!rowRef.current?.contains(e.relatedTarget as Node | null)) secret.hide();
  };

  const actions = rowActions(entry);

  return (
    <div
      ref={rowRef}
      role="group"
      aria-label={label}
      data-key={entry.key}
      className="flex flex-col gap-1.5 border-b py-3 last:border-b-0"
      onPointerLeave={secret.hide}
      onBlur={leaveRow}
    >
      <div className="flex items-center gap-2">
        <span className="text-sm font-medium">{label}</span>
        <SourceBadge source={source} />
        <span className="ml-auto inline-flex items-center gap-0.5">
          {actions.map((action) =>
            action.kind === "clear" ? (
              <IconAction key={action.label} label={action.label} disabled={busy} onClick={() => void clear(action.scope)}>
                {action.label === "Remove credential" ? <Trash2 className="size-3.5" /> : <X className="size-3.5" />}
              </IconAction>
            ) : action.label === "Edit" ? (
              <IconAction key={action.label} label="Edit" onClick={() => startEditing(action.scope)}>
                <Pencil className="size-3.5" />
              </IconAction>
            ) : null,
          )}
        </span>
      </div>
      {description && <p className="text-xs text-muted-foreground">{description}</p>}

      {editing.kind === "array" ? (
        <ArrayEditor
          entry={entry}
          text={text}
          onText={setText}
          scope={editing.scope}
          onScope={(scope) => setEditing({ kind: "array", scope })}
          busy={busy}
          onAdd={() => void addElement(editing.scope)}
          onRemove={(value) => void removeElement(value, editing.scope)}
          onDone={stopEditing}
        />
      ) : editing.kind === "string" ? (
        <StringEditor
          entry={entry}
          label={label}
          fieldRef={fieldRef}
          text={text}
          onText={setText}
          showTyped={showTyped}
          onShowTyped={setShowTyped}
          scope={editing.scope}
          onScope={(scope) => setEditing({ kind: "string", scope })}
          busy={busy}
          onSave={() => void save(editing.scope)}
          onCancel={stopEditing}
        />
      ) : (
        <>
          <div className="flex min-w-0 items-center gap-2">
            {isArray ? (
              <span className="flex flex-wrap gap-1">
                {arrayValue(entry.effectiveValue).map((v) => (
                  <span key={v} className="rounded-sm bg-secondary px-1.5 py-0.5 font-mono text-xs">
                    {v}
                  </span>
                ))}
                {arrayValue(entry.effectiveValue).length === 0 && (
                  <span className="text-xs text-muted-foreground">{displayValue(entry)}</span>
                )}
              </span>
            ) : (
              <span
                className={cn(
                  "min-w-0 truncate font-mono text-xs",
                  showsBuiltIn(entry) && secret.revealed === null && "text-muted-foreground",
                )}
                data-testid="config-value"
              >
                {displayValue(entry, entry.isCredential ? secret.revealed : null)}
              </span>
            )}
            {canReveal(entry) && (
              <IconAction label={secret.revealed !== null ? "Hide" : "Show"} onClick={toggleReveal}>
                {secret.revealed !== null ? <EyeOff className="size-3.5" /> : <Eye className="size-3.5" />}
              </IconAction>
            )}
          </div>
          {environmentNote(entry) && <p className="text-xs text-muted-foreground">{environmentNote(entry)}</p>}
          <div className="flex flex-wrap gap-1.5">
            {actions.map((action) =>
              action.kind === "edit" && action.label !== "Edit" ? (
                <Button key={action.label} type="button" variant="outline" size="sm" className="h-6 px-2" onClick={() => startEditing(action.scope)}>
                  {action.label}
                </Button>
              ) : null,
            )}
          </div>
        </>
      )}
    </div>
  );
}

function StringEditor({
  entry,
  label,
  fieldRef,
  text,
  onText,
  showTyped,
  onShowTyped,
  scope,
  onScope,
  busy,
  onSave,
  onCancel,
}: {
  entry: ConfigDetail;
  label: string;
  fieldRef: React.RefObject<HTMLInputElement | null>;
  text: string;
  onText: (t: string) => void;
  showTyped: boolean;
  onShowTyped: (on: boolean) => void;
  scope: Scope;
  onScope: (s: Scope) => void;
  busy: boolean;
  onSave: () => void;
  onCancel: () => void;
}) {
  const choices = choicesOf(entry.key);
  const problem = fieldProblem(entry.key, entry.isCredential, text);
  const fallbackChoice = entry.key === "preferredCloneProtocol" ? "https" : entry.key === "autoFetchInterval" ? "5" : undefined;
  const current = displayValue(entry);
  return (
    <div className="flex flex-col gap-2">
      {choices ? (
        <Select value={text || fallbackChoice} onValueChange={onText} disabled={busy}>
          <SelectTrigger aria-label={label} className="h-8 w-72">
            <SelectValue placeholder="Choose…" />
          </SelectTrigger>
          <SelectContent>
            {choices.map((c) => (
              <SelectItem key={c.value} value={c.value}>
                {c.label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      ) : (
        <div className="flex items-center gap-1">
          <Input
            ref={fieldRef}
            aria-label={label}
            type={entry.isCredential && !showTyped ? "password" : "text"}
            autoComplete="off"
            spellCheck={false}
            className="font-mono text-xs"
            value={text}
            placeholder={entry.isCredential ? "Enter new value" : current === "—" ? "" : current}
            onChange={(e) => onText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") onSave();
              if (e.key === "Escape") onCancel();
            }}
          />
          {entry.isCredential && (
            <IconAction label={showTyped ? "Hide typed value" : "Show typed value"} onClick={() => onShowTyped(!showTyped)}>
              {showTyped ? <EyeOff className="size-3.5" /> : <Eye className="size-3.5" />}
            </IconAction>
          )}
          {entry.key === "defaultCloneDirectory" && (
            <IconAction
              label="Browse for folder"
              onClick={() => {
                openDialog({ directory: true, multiple: false, defaultPath: text || undefined, title: "Browse for folder" })
                  .then((chosen) => {
                    if (chosen[0]) onText(chosen[0]);
                  })
                  .catch(() => {});
              }}
            >
              <FolderOpen className="size-3.5" />
            </IconAction>
          )}
        </div>
      )}
      {problem && <p className="text-xs text-destructive">{problem}</p>}
      <div className="flex items-center gap-2 text-xs">
        <span className="text-muted-foreground">Save to:</span>
        <ScopeButtons scope={scope} onScope={onScope} disabled={busy} />
        <span className="ml-auto inline-flex gap-1.5">
          <Button type="button" variant="ghost" size="sm" className="h-7" onClick={onCancel}>
            Cancel
          </Button>
          <Button type="button" size="sm" className="h-7" disabled={!canSave(entry.key, entry.isCredential, text, busy)} onClick={onSave}>
            Save
          </Button>
        </span>
      </div>
    </div>
  );
}

const ARRAY_PLACEHOLDERS: Record<string, string> = {
  protectedBranches: "Add branch...",
  buildCommand: "Add build command...",
  testCommand: "Add test command...",
};

function ArrayEditor({
  entry,
  text,
  onText,
  scope,
  onScope,
  busy,
  onAdd,
  onRemove,
  onDone,
}: {
  entry: ConfigDetail;
  text: string;
  onText: (t: string) => void;
  scope: Scope;
  onScope: (s: Scope) => void;
  busy: boolean;
  onAdd: () => void;
  onRemove: (value: string) => void;
  onDone: () => void;
}) {
  const values = arrayValue(entry.effectiveValue);
  const inputRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    inputRef.current?.focus();
  }, []);
  return (
    <div className="flex flex-col gap-2">
      <span className="flex flex-wrap gap-1">
        {values.map((v) => (
          <span key={v} className="inline-flex items-center gap-1 rounded-sm bg-secondary px-1.5 py-0.5 font-mono text-xs">
            {v}
            <button type="button" aria-label={`Remove ${v}`} disabled={busy} onClick={() => onRemove(v)} className="text-muted-foreground hover:text-foreground disabled:opacity-50">
              <X className="size-3" />
            </button>
          </span>
        ))}
      </span>
      <div className="flex items-center gap-1.5">
        <Input
          ref={inputRef}
          aria-label={`New value for ${keyLabel(entry.key)}`}
          className="font-mono text-xs"
          value={text}
          placeholder={ARRAY_PLACEHOLDERS[entry.key] ?? "Add value..."}
          onChange={(e) => onText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && text.trim() !== "") onAdd();
            if (e.key === "Escape") onDone();
          }}
        />
        <Button type="button" size="sm" className="h-8" disabled={busy || text.trim() === ""} onClick={onAdd}>
          Add
        </Button>
      </div>
      <div className="flex items-center gap-2 text-xs">
        <span className="text-muted-foreground">Scope:</span>
        <ScopeButtons scope={scope} onScope={onScope} disabled={busy} />
        <Button type="button" variant="ghost" size="sm" className="ml-auto h-7" onClick={onDone}>
          Done
        </Button>
      </div>
    </div>
  );
}

// The editors a configuration row opens: one field (or list of choices) for a single value, and
// a list editor that adds and removes the elements of an array value.

import { Eye, EyeOff, FolderOpen, X } from "lucide-react";
import { useEffect, useRef } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { openDialog } from "@/lib/ipc";
import type { ConfigDetail } from "@/lib/types";
import { arrayValue, canSave, choicesOf, displayValue, fieldProblem, keyLabel, type Scope } from "../rules";
import { IconAction, ScopeButtons } from "./parts";

export function StringEditor({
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

export function ArrayEditor({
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

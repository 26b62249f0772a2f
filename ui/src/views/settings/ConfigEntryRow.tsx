import { Eye, EyeOff, Pencil, Trash2, X } from "lucide-react";
import { Button } from "@/components/ui/button";
import type { ConfigDetail } from "@/lib/types";
import { cn } from "@/lib/utils";
import { ArrayEditor, StringEditor } from "./config/ConfigEditors";
import { IconAction, SourceBadge } from "./config/parts";
import { useConfigEntry } from "./config/useConfigEntry";
import { arrayValue, canReveal, displayValue, environmentNote, keyDescription, keyLabel, rowActions, showsBuiltIn, sourceOf } from "./rules";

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
  const {
    editing,
    setEditing,
    text,
    setText,
    showTyped,
    setShowTyped,
    busy,
    secret,
    rowRef,
    fieldRef,
    startEditing,
    stopEditing,
    clear,
    save,
    addElement,
    removeElement,
    toggleReveal,
    leaveRow,
  } = useConfigEntry(entry, repoPath, reload);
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

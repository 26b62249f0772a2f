import { Pencil, RotateCcw, X } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { configAddToArray, configRemoveFromArray, setConfigValue, unsetConfigValue } from "@/data/gitSettings";
import { reportError } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import type { ConfigDetail } from "@/lib/types";
import { cn } from "@/lib/utils";
import { displayValue, keyDescription, keyLabel, showsBuiltIn } from "../rules";
import { repositoryEntries, type Tone } from "./model";
import { IconAction, SettingsCard, ToneBadge } from "./parts";

const SOURCE_TONES: Record<string, Tone> = { default: "grey", global: "blue", repo: "green" };

type Scope = "repo" | "global";

/** The configuration entries about branches, remotes and pull-request defaults. */
export function RepositoryCard({
  repoPath,
  entries,
  loading,
  loadError,
  reload,
}: {
  repoPath: string | null;
  entries: ConfigDetail[];
  loading: boolean;
  loadError: string | null;
  reload: () => void;
}) {
  const shown = repositoryEntries(entries);
  return (
    <SettingsCard title="Repository" description="Branch protection, remotes, and PR defaults.">
      {loadError && <p className="text-destructive">{loadError}</p>}
      {shown.length === 0 && !loading && !loadError && (
        <p className="text-muted-foreground">
          {repoPath ? "No configuration entries found." : "Open a repository to view configuration."}
        </p>
      )}
      {loading && shown.length === 0 && <Spinner label="Loading configuration" />}
      {repoPath &&
        shown.map((entry) => <EntryRow key={entry.key} entry={entry} repoPath={repoPath} reload={reload} />)}
    </SettingsCard>
  );
}

function valueText(value: unknown): string {
  if (value === null || value === undefined || value === "") return "—";
  return typeof value === "string" ? value : JSON.stringify(value);
}

function EntryRow({ entry, repoPath, reload }: { entry: ConfigDetail; repoPath: string; reload: () => void }) {
  const [editing, setEditing] = useState<{ scope: Scope; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const label = keyLabel(entry.key);
  const description = keyDescription(entry.key);
  const isArray = entry.type === "array";
  const source = entry.effectiveSource;

  const announce = () => void announceRefresh(repoPath, "mutation", ["sidebar-core", "status"]);

  const run = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    try {
      await work();
    } catch (error) {
      reportError("Error", error);
    } finally {
      setBusy(false);
    }
  };

  const startEdit = (scope: Scope) => {
    let text = "";
    if (entry.key === "preferredCloneProtocol") text = typeof entry.effectiveValue === "string" ? entry.effectiveValue : "https";
    else if (source !== "default" && !isArray) text = valueText(entry.effectiveValue) === "—" ? "" : valueText(entry.effectiveValue);
    setEditing({ scope, text });
  };

  const save = () =>
    run(async () => {
      if (!editing) return;
      const text = editing.text.trim();
      if (text === "") return;
      await setConfigValue(repoPath, entry.key, text, editing.scope === "global");
      toast("Saved", { description: `${label} updated (${editing.scope})` });
      setEditing(null);
      reload();
      announce();
    });

  const add = () =>
    run(async () => {
      if (!editing) return;
      const text = editing.text.trim();
      if (text === "") return;
      await configAddToArray(repoPath, entry.key, text, editing.scope === "global");
      toast("Added", { description: `"${text}" added to ${label}` });
      setEditing({ ...editing, text: "" });
      reload();
      announce();
    });

  const remove = (value: string) =>
    run(async () => {
      if (!editing) return;
      await configRemoveFromArray(repoPath, entry.key, value, editing.scope === "global");
      toast("Removed", { description: `"${value}" removed from ${label}` });
      reload();
      announce();
    });

  const clear = (scope: Scope) =>
    run(async () => {
      await unsetConfigValue(repoPath, entry.key, scope === "global");
      toast("Cleared", { description: `${label} ${scope} value removed` });
      reload();
      announce();
    });

  const elements = Array.isArray(entry.effectiveValue) ? entry.effectiveValue.map(String) : [];
  const scopeButtons = editing && (
    <div className="flex items-center gap-1">
      <span className="text-muted-foreground">{isArray ? "Scope:" : "Save to:"}</span>
      {(["repo", "global"] as const).map((scope) => (
        <button
          key={scope}
          type="button"
          aria-pressed={editing.scope === scope}
          onClick={() => setEditing({ ...editing, scope })}
          className={cn(
            "rounded-sm px-1.5 py-0.5 text-[11px]",
            editing.scope === scope ? (scope === "repo" ? "bg-green-500/20 text-green-700 dark:text-green-400" : "bg-blue-500/20 text-blue-700 dark:text-blue-400") : "text-muted-foreground hover:bg-accent",
          )}
        >
          {scope}
        </button>
      ))}
    </div>
  );

  return (
    <div className="space-y-1 border-t border-border pt-2 first:border-t-0 first:pt-0" role="group" aria-label={label}>
      <div className="flex items-center gap-1.5">
        <span className="font-medium">{label}</span>
        <ToneBadge tone={SOURCE_TONES[source] ?? "grey"}>{source}</ToneBadge>
        {source === "repo" && (
          <IconAction label="Clear repo override" onClick={() => void clear("repo")} disabled={busy}>
            <RotateCcw />
          </IconAction>
        )}
        {source !== "default" && !editing && (
          <IconAction label="Edit" onClick={() => startEdit(source === "global" ? "global" : "repo")}>
            <Pencil />
          </IconAction>
        )}
      </div>
      {description && <div className="text-muted-foreground">{description}</div>}

      {editing && isArray ? (
        <div className="space-y-1.5">
          <div className="flex flex-wrap gap-1">
            {elements.map((value) => (
              <ToneBadge key={value} tone="grey" className="font-mono">
                {value}
                <button type="button" aria-label={`Remove ${value}`} onClick={() => void remove(value)} disabled={busy}>
                  <X className="size-3" />
                </button>
              </ToneBadge>
            ))}
          </div>
          <div className="flex items-center gap-1.5">
            <Input
              autoFocus
              className="h-7 font-mono text-xs"
              placeholder={entry.key === "protectedBranches" ? "Add branch..." : "Add value..."}
              value={editing.text}
              onChange={(e) => setEditing({ ...editing, text: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === "Enter" && editing.text.trim() !== "") void add();
                if (e.key === "Escape") setEditing(null);
              }}
            />
            <Button size="sm" className="h-7" disabled={busy || editing.text.trim() === ""} onClick={() => void add()}>
              Add
            </Button>
          </div>
          <div className="flex items-center justify-between">
            {scopeButtons}
            <Button size="sm" variant="ghost" className="h-7" onClick={() => setEditing(null)}>
              Done
            </Button>
          </div>
        </div>
      ) : editing ? (
        <div className="space-y-1.5">
          {entry.key === "preferredCloneProtocol" ? (
            <select
              aria-label={label}
              className="block h-7 w-full rounded-sm border border-input bg-background px-2 text-xs"
              value={editing.text || "https"}
              onChange={(e) => setEditing({ ...editing, text: e.target.value })}
            >
              <option value="https">HTTPS</option>
              <option value="ssh">SSH</option>
            </select>
          ) : (
            <Input
              autoFocus
              aria-label={label}
              className="h-7 font-mono text-xs"
              placeholder={displayValue(entry)}
              value={editing.text}
              onChange={(e) => setEditing({ ...editing, text: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === "Enter") void save();
                if (e.key === "Escape") setEditing(null);
              }}
            />
          )}
          <div className="flex items-center justify-between">
            {scopeButtons}
            <div className="flex gap-1">
              <Button size="sm" variant="ghost" className="h-7" onClick={() => setEditing(null)}>
                Cancel
              </Button>
              <Button size="sm" className="h-7" disabled={busy || editing.text.trim() === ""} onClick={() => void save()}>
                Save
              </Button>
            </div>
          </div>
        </div>
      ) : (
        <>
          {isArray ? (
            <div className="flex flex-wrap gap-1">
              {elements.length === 0 ? <span className="text-muted-foreground">{displayValue(entry)}</span> : elements.map((v) => <ToneBadge key={v} tone="grey" className="font-mono">{v}</ToneBadge>)}
            </div>
          ) : (
            <div className={cn("font-mono", showsBuiltIn(entry) && "text-muted-foreground")}>{displayValue(entry)}</div>
          )}
          <div className="flex gap-1">
            {source === "global" && (
              <Button size="sm" variant="outline" className="h-6 px-2 text-[11px]" onClick={() => startEdit("repo")}>
                Override locally
              </Button>
            )}
            {source === "default" && (
              <>
                <Button size="sm" variant="outline" className="h-6 px-2 text-[11px]" onClick={() => startEdit("repo")}>
                  Set for this repo
                </Button>
                <Button size="sm" variant="outline" className="h-6 px-2 text-[11px]" onClick={() => startEdit("global")}>
                  Set globally
                </Button>
              </>
            )}
          </div>
        </>
      )}
    </div>
  );
}

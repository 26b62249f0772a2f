import { Check, Pencil, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { gitIdentity, setGitIdentity } from "@/data/gitSettings";
import { reportError } from "@/lib/errors";
import type { GitIdentity } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  IDENTITY_LABELS,
  identitySaveArgs,
  identitySource,
  identitySourceBadge,
  initialIdentityScope,
  type IdentityField,
  type IdentityScope,
} from "./model";
import { IconAction, SettingsCard, ToneBadge } from "./parts";

interface Editing {
  field: IdentityField;
  text: string;
  scope: IdentityScope;
}

/** The user's Git name and e-mail address, where each comes from, and editing either. */
export function IdentityCard({ repoPath }: { repoPath: string | null }) {
  const [identity, setIdentity] = useState<GitIdentity | null>(null);
  const [failed, setFailed] = useState(false);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [saving, setSaving] = useState(false);
  const loadNo = useRef(0);

  useEffect(() => {
    const no = ++loadNo.current;
    gitIdentity(repoPath).then(
      (answer) => {
        if (no !== loadNo.current) return;
        setIdentity(answer);
        setFailed(false);
      },
      () => {
        if (no === loadNo.current) setFailed(true);
      },
    );
  }, [repoPath]);

  const save = useCallback(async () => {
    if (!editing || saving) return;
    setSaving(true);
    try {
      const answer = await setGitIdentity(identitySaveArgs(editing.field, editing.text, editing.scope, repoPath));
      setIdentity(answer);
      setEditing(null);
      toast("Git identity updated");
    } catch (error) {
      reportError("Failed to update identity", error);
    } finally {
      setSaving(false);
    }
  }, [editing, saving, repoPath]);

  const clearOverride = async (field: IdentityField) => {
    if (!repoPath) return;
    try {
      const answer = await setGitIdentity(identitySaveArgs(field, "", "repo", repoPath));
      setIdentity(answer);
      toast(`Cleared ${field} override for this repo`);
    } catch (error) {
      reportError("Failed to clear override", error);
    }
  };

  let body: React.ReactNode;
  if (identity === null && failed) {
    body = <p className="text-destructive">Could not read git identity.</p>;
  } else if (identity === null) {
    body = <Spinner label="Loading identity" />;
  } else {
    body = (["name", "email"] as const).map((field) => {
      const source = identitySource(identity, field);
      const badge = identitySourceBadge(source);
      const label = IDENTITY_LABELS[field];
      const value = identity[field];
      if (editing?.field === field) {
        return (
          <div key={field} className="space-y-2">
            <div className="font-medium">{label}</div>
            <div className="flex items-center gap-1.5">
              <Input
                autoFocus
                aria-label={label}
                value={editing.text}
                className="h-7 text-xs"
                onChange={(e) => setEditing({ ...editing, text: e.target.value })}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void save();
                  if (e.key === "Escape") setEditing(null);
                }}
              />
              <IconAction label="Save" onClick={() => void save()} disabled={saving}>
                {saving ? <Spinner /> : <Check />}
              </IconAction>
              <IconAction label="Cancel" onClick={() => setEditing(null)}>
                <X />
              </IconAction>
            </div>
            {repoPath && (
              <div className="flex items-center gap-1" role="group" aria-label="Scope">
                {(
                  [
                    ["global", "Global"],
                    ["repo", "This repo"],
                  ] as const
                ).map(([scope, text]) => (
                  <Button
                    key={scope}
                    size="sm"
                    variant={editing.scope === scope ? "secondary" : "ghost"}
                    aria-pressed={editing.scope === scope}
                    className="h-6 px-2 text-[11px]"
                    onClick={() => setEditing({ ...editing, scope })}
                  >
                    {text}
                  </Button>
                ))}
              </div>
            )}
          </div>
        );
      }
      return (
        <div key={field} className="group flex items-center gap-2" aria-label={`${label} row`}>
          <div className="w-14 shrink-0 font-medium">{label}</div>
          <div className={cn("min-w-0 truncate", !value && "italic text-muted-foreground")} data-testid={`identity-${field}`}>
            {value || "Not set"}
          </div>
          <ToneBadge tone={badge.tone}>{badge.label}</ToneBadge>
          {source === "repo" && repoPath && (
            <Button size="sm" variant="ghost" className="h-6 px-2 text-[11px]" onClick={() => void clearOverride(field)}>
              Remove repo override
            </Button>
          )}
          <IconAction
            label={`Edit ${label.toLowerCase()}`}
            title={source === "env" ? "Set via environment variable" : `Edit ${label.toLowerCase()}`}
            disabled={source === "env"}
            className="ml-auto opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
            onClick={() => setEditing({ field, text: value, scope: initialIdentityScope(source, repoPath !== null) })}
          >
            <Pencil />
          </IconAction>
        </div>
      );
    });
  }

  return (
    <SettingsCard title="Git Identity" description="Name and email used for commits.">
      {body}
    </SettingsCard>
  );
}

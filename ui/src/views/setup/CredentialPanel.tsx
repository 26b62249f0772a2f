import { Check, Eye, EyeOff, X } from "lucide-react";
import { useEffect, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { configDetailed, setGlobalConfig, validateCredential } from "@/data/setup";
import { errorMessage } from "@/lib/errors";
import type { HealthReport } from "@/lib/types";
import { AI_MODELS, CREDENTIALS, DEFAULT_MODEL, saveCredentials, type CredentialKey } from "./credentials";

interface Props {
  /** The latest environment check; each new one reads the stored values again. */
  report: HealthReport | null;
  /** Runs the environment check again after a save. */
  onSaved: () => void;
}

/** The welcome screen's credentials: the two keys (validated before they are stored) and the AI model. */
export function CredentialPanel({ report, onSaved }: Props) {
  const [masked, setMasked] = useState<Partial<Record<CredentialKey, string>>>({});
  const [typed, setTyped] = useState<Partial<Record<CredentialKey, string>>>({});
  const [shown, setShown] = useState<Partial<Record<CredentialKey, boolean>>>({});
  const [model, setModel] = useState(DEFAULT_MODEL);
  const [saving, setSaving] = useState(false);
  const [line, setLine] = useState<{ ok: boolean; text: string } | null>(null);

  useEffect(() => {
    let live = true;
    configDetailed().then(
      (entries) => {
        if (!live) return;
        const next: Partial<Record<CredentialKey, string>> = {};
        for (const e of entries) {
          if ((e.key === "anthropicApiKey" || e.key === "githubAccessToken") && typeof e.effectiveValue === "string" && e.effectiveValue !== "") {
            next[e.key] = e.effectiveValue;
          }
          if (e.key === "anthropicModel" && typeof e.effectiveValue === "string" && e.effectiveValue !== "" && e.effectiveSource !== "default") {
            setModel(e.effectiveValue);
          }
        }
        setMasked(next);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [report]);

  const save = async () => {
    setSaving(true);
    try {
      const outcome = await saveCredentials(typed, model, { validate: validateCredential, set: setGlobalConfig });
      setLine({ ok: outcome.ok, text: outcome.line });
      if (outcome.clearFields) setTyped({});
      if (outcome.ok) onSaved();
    } catch (e) {
      setLine({ ok: false, text: `Failed to save: ${errorMessage(e)}` });
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="grid gap-3 text-left text-sm">
      <p className="text-muted-foreground">
        Configure credentials for full functionality. Saved to <span className="font-mono text-foreground">~/.korvane/credentials</span>
      </p>
      {CREDENTIALS.map((c) => (
        <div key={c.key} className="flex items-center gap-2">
          <span className="w-28 shrink-0 font-medium">{c.label}</span>
          <div className="relative flex-1">
            <Input
              aria-label={c.label}
              type={shown[c.key] ? "text" : "password"}
              autoComplete="off"
              spellCheck={false}
              value={typed[c.key] ?? ""}
              placeholder={masked[c.key] ? `Current: ${masked[c.key]}` : c.sample}
              onChange={(e) => setTyped((t) => ({ ...t, [c.key]: e.target.value }))}
              className="pr-9 font-mono text-xs"
            />
            <button
              type="button"
              aria-label={shown[c.key] ? `Hide ${c.label}` : `Show ${c.label}`}
              onClick={() => setShown((s) => ({ ...s, [c.key]: !s[c.key] }))}
              className="absolute right-2 top-1/2 -translate-y-1/2 text-muted-foreground hover:text-foreground"
            >
              {shown[c.key] ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
            </button>
          </div>
          {masked[c.key] ? (
            <Check aria-label="Stored" className="size-4 text-green-600 dark:text-green-500" />
          ) : (
            <X aria-label="Not stored" className="size-4 text-muted-foreground/50" />
          )}
        </div>
      ))}
      <label className="flex items-center gap-2">
        <span className="w-28 shrink-0 font-medium">AI Model</span>
        <select
          value={model}
          onChange={(e) => setModel(e.target.value)}
          className="h-9 flex-1 rounded-md border border-input bg-background px-2 text-sm"
        >
          {AI_MODELS.map((m) => (
            <option key={m.value} value={m.value}>
              {m.label}
            </option>
          ))}
        </select>
        <span className="size-4" />
      </label>
      <div className="flex items-center justify-end gap-3">
        {line && (
          <span role="status" className={line.ok ? "text-green-600 dark:text-green-500" : "text-red-600 dark:text-red-500"}>
            {line.text}
          </span>
        )}
        <Button variant="brand" disabled={saving} onClick={() => void save()}>
          {saving && <Spinner className="text-white" label="Saving" />}
          Save
        </Button>
      </div>
    </div>
  );
}

import { Pencil, RefreshCw, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Spinner } from "@/components/ui/spinner";
import { configEntries, detectGitflow, initGitflow, setConfigValue } from "@/data/gitSettings";
import { errorMessage, reportError } from "@/lib/errors";
import type { GitflowDetection } from "@/lib/types";
import { cn } from "@/lib/utils";
import {
  canInitializeGitflow,
  GITFLOW_CONFIG_KEYS,
  GITFLOW_MODES,
  gitflowForm,
  gitflowMode,
  gitflowStatusBadge,
  initGitflowArgs,
  PREFIX_KINDS,
  PREFIX_LABELS,
  prefixValid,
  type GitflowForm,
} from "./model";
import { IconAction, SettingsCard, ToneBadge } from "./parts";

/** The repository's git-flow conventions: mode, branches and prefixes, and setting them up. */
export function GitflowCard({ repoPath, reloadEntries }: { repoPath: string | null; reloadEntries: () => void }) {
  const [detection, setDetection] = useState<GitflowDetection | null>(null);
  const [mode, setMode] = useState("auto");
  const [loading, setLoading] = useState(repoPath !== null);
  const [choosingMode, setChoosingMode] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const loadNo = useRef(0);

  const detect = useCallback((): Promise<void> => {
    if (!repoPath) return Promise.resolve();
    const no = ++loadNo.current;
    return detectGitflow(repoPath)
      .then((found) => configEntries(repoPath).then((entries) => ({ found, entries })))
      .then(
        ({ found, entries }) => {
          if (no !== loadNo.current) return;
          setDetection(found);
          setMode(gitflowMode(entries));
        },
        () => {
          // An unreadable configuration counts as none detected.
          if (no === loadNo.current) setDetection(null);
        },
      )
      .finally(() => {
        if (no === loadNo.current) setLoading(false);
      });
  }, [repoPath]);

  useEffect(() => {
    void detect();
  }, [detect]);

  const redetect = () => {
    setLoading(true);
    void detect();
  };

  const chooseMode = async (value: string) => {
    setChoosingMode(false);
    if (!repoPath) return;
    try {
      await setConfigValue(repoPath, "gitflowMode", value, false);
      reloadEntries();
      await detect();
    } catch (error) {
      reportError("Failed to update mode", error);
    }
  };

  const saveField = async (key: string, value: string) => {
    if (!repoPath) return;
    await setConfigValue(repoPath, key, value, false);
    await detect();
    reloadEntries();
  };

  const badge = gitflowStatusBadge(detection);
  const detected = detection?.detected === true;

  return (
    <SettingsCard title="Gitflow" description="Branch workflow conventions for features, hotfixes, and releases.">
      <div className="flex items-center gap-2">
        <span className="w-32 font-medium">Mode</span>
        <ToneBadge tone={badge.tone}>{badge.label}</ToneBadge>
        {choosingMode ? (
          <>
            <select
              aria-label="Gitflow mode"
              autoFocus
              className="h-7 rounded-sm border border-input bg-background px-2 text-xs"
              value={mode}
              onChange={(e) => void chooseMode(e.target.value)}
            >
              {GITFLOW_MODES.map((m) => (
                <option key={m.value} value={m.value}>
                  {m.label}
                </option>
              ))}
            </select>
            <IconAction label="Close" onClick={() => setChoosingMode(false)}>
              <X />
            </IconAction>
          </>
        ) : (
          <>
            <span>{mode.charAt(0).toUpperCase() + mode.slice(1)}</span>
            <IconAction label="Edit mode" onClick={() => setChoosingMode(true)} disabled={!repoPath}>
              <Pencil />
            </IconAction>
          </>
        )}
      </div>

      {detected && repoPath && detection && (
        <div className="space-y-1">
          <InlineRow label="Production branch" value={detection.productionBranch} onSave={(v) => saveField(GITFLOW_CONFIG_KEYS.productionBranch, v)} />
          <InlineRow label="Development branch" value={detection.developBranch} onSave={(v) => saveField(GITFLOW_CONFIG_KEYS.developBranch, v)} />
          <div className="pt-1 font-medium text-muted-foreground">Prefixes</div>
          {PREFIX_KINDS.map((kind) => (
            <InlineRow
              key={kind}
              label={PREFIX_LABELS[kind]}
              value={detection.prefixes[kind]}
              onSave={(v) => saveField(GITFLOW_CONFIG_KEYS[kind], v)}
            />
          ))}
        </div>
      )}

      <div className="flex gap-2">
        <Button size="sm" variant="outline" disabled={!repoPath || loading} onClick={redetect}>
          {loading ? <Spinner /> : <RefreshCw />} Re-detect
        </Button>
        {repoPath && !detected && (
          <Button size="sm" onClick={() => setDialogOpen(true)}>
            Initialize Gitflow
          </Button>
        )}
        {repoPath && detected && detection?.source !== "config" && (
          <Button size="sm" onClick={() => setDialogOpen(true)}>
            Save as Config
          </Button>
        )}
      </div>

      {repoPath && dialogOpen && (
        <InitDialog
          repoPath={repoPath}
          detection={detection}
          onClose={() => setDialogOpen(false)}
          onDone={() => {
            setDialogOpen(false);
            reloadEntries();
            void detect();
          }}
        />
      )}
    </SettingsCard>
  );
}

function InlineRow({ label, value, onSave }: { label: string; value: string; onSave: (value: string) => Promise<void> }) {
  const [text, setText] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);

  const save = async () => {
    if (text === null || saving) return;
    if (text === value) {
      setText(null);
      return;
    }
    setSaving(true);
    try {
      await onSave(text);
      setText(null);
    } catch (error) {
      reportError("Failed to save", error);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="group flex h-7 items-center gap-2" role="group" aria-label={label}>
      <span className="w-32 shrink-0">{label}</span>
      {text === null ? (
        <>
          <span className="font-mono">{value}</span>
          <IconAction label={`Edit ${label}`} className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100" onClick={() => setText(value)}>
            <Pencil />
          </IconAction>
        </>
      ) : (
        <>
          <Input
            autoFocus
            aria-label={label}
            className="h-6 w-48 font-mono text-xs"
            value={text}
            disabled={saving}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void save();
              if (e.key === "Escape") setText(null);
            }}
          />
          <IconAction label="Cancel" onClick={() => setText(null)}>
            <X />
          </IconAction>
        </>
      )}
    </div>
  );
}

function InitDialog({
  repoPath,
  detection,
  onClose,
  onDone,
}: {
  repoPath: string;
  detection: GitflowDetection | null;
  onClose: () => void;
  onDone: () => void;
}) {
  const [form, setForm] = useState<GitflowForm>(() => gitflowForm(detection));
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const anyBadPrefix = PREFIX_KINDS.some((kind) => !prefixValid(form.prefixes[kind]));

  const submit = async () => {
    if (!canInitializeGitflow(form, running)) return;
    setRunning(true);
    setError(null);
    try {
      const args = initGitflowArgs(repoPath, form);
      await initGitflow(args);
      toast("Gitflow initialized", { description: `Production: ${args.productionBranch}, Development: ${args.developBranch}` });
      onDone();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setRunning(false);
    }
  };

  const field = (label: string, value: string, onChange: (v: string) => void, bad = false, placeholder?: string) => (
    <label className="grid grid-cols-[9rem_1fr] items-center gap-2 text-xs">
      <span>{label}</span>
      <Input
        className={cn("h-7 font-mono text-xs", bad && "border-red-500 focus-visible:ring-red-500")}
        aria-invalid={bad}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </label>
  );

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Initialize Gitflow</DialogTitle>
          <DialogDescription>Configure Gitflow branch conventions for this repository.</DialogDescription>
        </DialogHeader>
        <div className="space-y-2">
          <div className="text-xs font-semibold">Branches</div>
          {field("Production branch", form.productionBranch, (v) => setForm({ ...form, productionBranch: v }), false, "main")}
          {field("Development branch", form.developBranch, (v) => setForm({ ...form, developBranch: v }), false, "develop")}
          <div className="pt-1 text-xs font-semibold">Branch Prefixes</div>
          {PREFIX_KINDS.map((kind) => (
            <div key={kind}>
              {field(
                PREFIX_LABELS[kind],
                form.prefixes[kind],
                (v) => setForm({ ...form, prefixes: { ...form.prefixes, [kind]: v } }),
                !prefixValid(form.prefixes[kind]),
              )}
            </div>
          ))}
          {anyBadPrefix && <p className="text-xs text-red-600">All prefixes must end with &quot;/&quot;</p>}
          <label className="flex items-center gap-2 pt-1 text-xs">
            <Checkbox checked={form.createDevelop} onCheckedChange={(c) => setForm({ ...form, createDevelop: c === true })} />
            Create {form.developBranch} branch from {form.productionBranch} if it doesn&apos;t exist
          </label>
          {error && (
            <div role="alert" className="rounded-md border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-700 dark:text-red-400">
              {error}
            </div>
          )}
        </div>
        <DialogFooter>
          <Button variant="ghost" size="sm" onClick={onClose}>
            Cancel
          </Button>
          <Button size="sm" disabled={!canInitializeGitflow(form, running)} onClick={() => void submit()}>
            Initialize
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

import { Pencil, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { Switch } from "@/components/ui/switch";
import { configEntries, lfsInfo, lfsInit, lfsTrack, lfsUntrack, setConfigValue } from "@/data/gitSettings";
import { notifySuccess, reportError } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import { lfsInitialized, lfsSettings, parseThreshold, SIZE_THRESHOLDS, splitLfsPatterns } from "./model";
import { IconAction, SettingsCard, ToneBadge } from "./parts";

/** The repository's Git LFS set-up, its tracked patterns and the binary-file commit guard. */
export function LfsCard({ repoPath, reloadEntries }: { repoPath: string | null; reloadEntries: () => void }) {
  const [patterns, setPatterns] = useState<string[]>([]);
  const [initialized, setInitialized] = useState(false);
  const [initializing, setInitializing] = useState(false);
  const [input, setInput] = useState("");
  const [adding, setAdding] = useState(false);
  const [guard, setGuard] = useState(true);
  const [threshold, setThreshold] = useState("5");
  const [extensions, setExtensions] = useState("");
  const [editingExtensions, setEditingExtensions] = useState<string | null>(null);
  const loadNo = useRef(0);

  const load = useCallback((): Promise<void> => {
    if (!repoPath) return Promise.resolve();
    const no = ++loadNo.current;
    const info = lfsInfo(repoPath).then(
      (answer) => {
        if (no !== loadNo.current) return;
        setPatterns(answer.trackedPatterns);
        setInitialized(lfsInitialized(answer));
      },
      () => {
        // A failed read leaves what is shown.
      },
    );
    const settings = configEntries(repoPath).then(
      (entries) => {
        if (no !== loadNo.current) return;
        const read = lfsSettings(entries);
        setGuard(read.guard);
        setThreshold(read.threshold);
        setExtensions(read.extensions);
      },
      () => {
        // Read only for the controls below, which keep their defaults.
      },
    );
    return Promise.all([info, settings]).then(() => undefined);
  }, [repoPath]);

  useEffect(() => {
    void load();
  }, [load]);

  const initialize = async () => {
    if (!repoPath || initializing) return;
    setInitializing(true);
    try {
      await lfsInit(repoPath);
      setInitialized(true);
      notifySuccess("Git LFS initialized");
      reloadEntries();
    } catch (error) {
      reportError("LFS init failed", error);
    } finally {
      setInitializing(false);
    }
  };

  const track = async () => {
    const list = splitLfsPatterns(input);
    if (!repoPath || adding || list.length === 0) return;
    setAdding(true);
    try {
      await lfsTrack(repoPath, list);
      setInput("");
      notifySuccess("Pattern tracked", list.join(", "));
      void load();
      reloadEntries();
      // .gitattributes is staged with the change.
      void announceRefresh(repoPath, "mutation", ["status"]);
    } catch (error) {
      reportError("Failed to track pattern", error);
    } finally {
      setAdding(false);
    }
  };

  const untrack = async (pattern: string) => {
    if (!repoPath) return;
    try {
      await lfsUntrack(repoPath, [pattern]);
      notifySuccess("Pattern untracked", pattern);
      void load();
      reloadEntries();
      void announceRefresh(repoPath, "mutation", ["status"]);
    } catch (error) {
      reportError("Failed to untrack pattern", error);
    }
  };

  const switchGuard = async (on: boolean) => {
    if (!repoPath) return;
    const before = guard;
    setGuard(on);
    try {
      await setConfigValue(repoPath, "lfsCommitGuardEnabled", on ? "true" : "false", false);
      reloadEntries();
    } catch (error) {
      setGuard(before);
      reportError("Failed to update setting", error);
    }
  };

  const chooseThreshold = async (value: string) => {
    const n = parseThreshold(value);
    if (!repoPath || n === null) return;
    setThreshold(String(n));
    try {
      await setConfigValue(repoPath, "lfsSuggestThreshold", String(n), false);
      reloadEntries();
    } catch (error) {
      reportError("Failed to update threshold", error);
    }
  };

  const saveExtensions = async () => {
    if (editingExtensions === null || !repoPath) return;
    const text = editingExtensions.trim();
    setEditingExtensions(null);
    setExtensions(text);
    try {
      await setConfigValue(repoPath, "lfsCustomExtensions", text, false);
      reloadEntries();
    } catch (error) {
      reportError("Failed to update extensions", error);
    }
  };

  return (
    <SettingsCard title="Git LFS" description="Large File Storage settings for binary file tracking.">
      {repoPath && !initialized && (
        <div className="flex items-center justify-between gap-3">
          <div>
            <div className="font-medium">Initialize LFS</div>
            <div className="text-muted-foreground">Set up Git LFS hooks and filters in this repo</div>
          </div>
          <Button size="sm" disabled={initializing} onClick={() => void initialize()}>
            {initializing ? "Initializing..." : "Initialize"}
          </Button>
        </div>
      )}

      {repoPath && (
        <div className="space-y-1.5" role="group" aria-label="Tracked patterns">
          <div className="font-medium">Tracked patterns</div>
          <div className="text-muted-foreground">File patterns tracked by Git LFS in .gitattributes</div>
          <div className="flex flex-wrap gap-1">
            {patterns.map((pattern) => (
              <ToneBadge key={pattern} tone="grey" className="font-mono">
                {pattern}
                <button type="button" aria-label={`Untrack ${pattern}`} onClick={() => void untrack(pattern)}>
                  <X className="size-3" />
                </button>
              </ToneBadge>
            ))}
          </div>
          <div className="flex items-center gap-1.5">
            <Input
              aria-label="Patterns to track"
              className="h-7 font-mono text-xs"
              placeholder="*.psd, *.mp4, assets/**"
              value={input}
              onChange={(e) => setInput(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void track();
              }}
            />
            <Button size="sm" className="h-7" disabled={adding || input.trim() === ""} onClick={() => void track()}>
              Add
            </Button>
          </div>
        </div>
      )}

      <div className="flex items-center justify-between gap-3">
        <div>
          <div className="font-medium">Binary file commit guard</div>
          <div className="text-muted-foreground">Suggest LFS tracking for large binary files</div>
        </div>
        <Switch aria-label="Binary file commit guard" checked={guard} onCheckedChange={(on) => void switchGuard(on)} />
      </div>

      <div className="flex items-center justify-between gap-3">
        <div>
          <div className="font-medium">Size threshold</div>
          <div className="text-muted-foreground">Suggest LFS for binary files larger than this</div>
        </div>
        <select
          aria-label="Size threshold"
          className="h-7 rounded-sm border border-input bg-background px-2 text-xs"
          value={threshold}
          onChange={(e) => void chooseThreshold(e.target.value)}
        >
          {!SIZE_THRESHOLDS.some((t) => t.value === threshold) && <option value={threshold}>{threshold} MB</option>}
          {SIZE_THRESHOLDS.map((t) => (
            <option key={t.value} value={t.value}>
              {t.label}
            </option>
          ))}
        </select>
      </div>

      <div className="space-y-1">
        <div className="flex items-center gap-1">
          <div className="font-medium">Custom binary extensions</div>
          {editingExtensions === null && (
            <IconAction label="Edit extensions" onClick={() => setEditingExtensions(extensions)}>
              <Pencil />
            </IconAction>
          )}
        </div>
        <div className="text-muted-foreground">Additional extensions to treat as binary (comma-separated)</div>
        {editingExtensions !== null ? (
          <div className="flex items-center gap-1.5">
            <Input
              autoFocus
              aria-label="Custom binary extensions"
              className="h-7 font-mono text-xs"
              placeholder=".dwg, .step, .iges"
              value={editingExtensions}
              onChange={(e) => setEditingExtensions(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void saveExtensions();
                if (e.key === "Escape") setEditingExtensions(null);
              }}
            />
            <Button size="sm" className="h-7" onClick={() => void saveExtensions()}>
              Save
            </Button>
            <IconAction label="Cancel" onClick={() => setEditingExtensions(null)}>
              <X />
            </IconAction>
          </div>
        ) : (
          extensions && <div className="font-mono">{extensions}</div>
        )}
      </div>
    </SettingsCard>
  );
}

import { Pencil, X } from "lucide-react";
import { useState } from "react";
import { toast } from "sonner";
import { setConfigValue, unsetConfigValue } from "@/data/settingsView";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/components/ui/select";
import { Switch } from "@/components/ui/switch";
import { reportError } from "@/lib/errors";
import { announceRefresh } from "@/lib/refresh";
import type { ConfigDetail } from "@/lib/types";
import { useTheme } from "@/frame/theme";
import { SourceBadge } from "../config/parts";
import { FETCH_INTERVALS, fetchIntervalLabel, keyDescription, sourceOf, stashesShown, writesGlobal, type Scope } from "../rules";
import { AboutCard } from "./AboutCard";
import { ShortcutsCard } from "./ShortcutsCard";

export interface GeneralTabProps {
  repoPath: string | null;
  entries: ConfigDetail[];
  loading: boolean;
  reload: () => void;
}

export function GeneralTab({ repoPath, entries, loading, reload }: GeneralTabProps) {
  const { theme, toggleTheme } = useTheme();
  return (
    <div className="flex flex-col gap-4">
      <Card>
        <CardHeader>
          <CardTitle>Appearance</CardTitle>
        </CardHeader>
        <CardContent>
          <label className="flex items-center justify-between text-sm">
            Dark mode
            <Switch aria-label="Dark mode" checked={theme === "dark"} onCheckedChange={toggleTheme} />
          </label>
        </CardContent>
      </Card>
      <FetchingCard repoPath={repoPath} entry={entries.find((e) => e.key === "autoFetchInterval")} loading={loading} reload={reload} />
      <CommitGraphCard repoPath={repoPath} entry={entries.find((e) => e.key === "showStashesInGraph")} reload={reload} />
      <ShortcutsCard />
      <AboutCard />
    </div>
  );
}

function holdsRepoValue(entry: ConfigDetail | undefined): boolean {
  return entry?.layers.repo !== null && entry?.layers.repo !== undefined;
}

function FetchingCard({ repoPath, entry, loading, reload }: { repoPath: string | null; entry?: ConfigDetail; loading: boolean; reload: () => void }) {
  const stored = entry && entry.effectiveValue !== null && entry.effectiveValue !== undefined ? String(entry.effectiveValue) : "5";
  const source = entry ? sourceOf(entry) : "default";
  const repoHolds = holdsRepoValue(entry);
  const [editing, setEditing] = useState<Scope | null>(null);
  const [chosen, setChosen] = useState(stored);
  const [busy, setBusy] = useState(false);

  const edit = (scope: Scope) => {
    setChosen(stored);
    setEditing(scope);
  };

  const save = async () => {
    if (editing === null || !repoPath) return;
    setBusy(true);
    try {
      await setConfigValue(repoPath, "autoFetchInterval", chosen, writesGlobal(editing));
      toast(`Auto-fetch interval updated (${editing})`);
      setEditing(null);
      reload();
    } catch (e) {
      reportError("Failed to save auto-fetch interval", e);
    } finally {
      setBusy(false);
    }
  };

  const clearOverride = async () => {
    if (!repoPath) return;
    setBusy(true);
    try {
      await unsetConfigValue(repoPath, "autoFetchInterval", false);
      toast("Repo override removed");
      reload();
    } catch (e) {
      reportError("Failed to remove override", e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>Fetching</CardTitle>
      </CardHeader>
      <CardContent>
        <div role="group" aria-label="Auto-Fetch Interval" className="flex flex-col gap-2">
          <div className="flex items-center gap-2">
            <span className="text-sm font-medium">Auto-Fetch Interval</span>
            <SourceBadge source={source} />
            {repoHolds && (
              <Button type="button" variant="ghost" size="icon-sm" className="size-6" aria-label="Clear repo override" title="Clear repo override" disabled={busy} onClick={() => void clearOverride()}>
                <X className="size-3.5" />
              </Button>
            )}
            {(source === "repo" || source === "global") && editing === null && (
              <Button type="button" variant="ghost" size="icon-sm" className="size-6" aria-label="Edit" title="Edit" onClick={() => edit(source)}>
                <Pencil className="size-3.5" />
              </Button>
            )}
          </div>
          <p className="text-xs text-muted-foreground">{keyDescription("autoFetchInterval")}</p>
          {editing === null ? (
            <div className="flex flex-wrap items-center gap-1.5">
              <span className="mr-2 font-mono text-xs" data-testid="fetch-interval">
                {fetchIntervalLabel(stored)}
              </span>
              {source === "default" ? (
                <>
                  <Button type="button" variant="outline" size="sm" className="h-6 px-2" disabled={!repoPath} onClick={() => edit("repo")}>
                    Set for this repo
                  </Button>
                  <Button type="button" variant="outline" size="sm" className="h-6 px-2" disabled={!repoPath} onClick={() => edit("global")}>
                    Set globally
                  </Button>
                </>
              ) : (
                !repoHolds && (
                  <Button type="button" variant="outline" size="sm" className="h-6 px-2" onClick={() => edit("repo")}>
                    Override locally
                  </Button>
                )
              )}
            </div>
          ) : (
            <div className="flex items-center gap-2">
              <Select value={chosen} onValueChange={setChosen} disabled={loading || !repoPath || busy}>
                <SelectTrigger aria-label="Auto-Fetch Interval" className="h-8 w-56">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {FETCH_INTERVALS.map((o) => (
                    <SelectItem key={o.value} value={o.value}>
                      {o.label}
                    </SelectItem>
                  ))}
                  {!FETCH_INTERVALS.some((o) => o.value === chosen) && <SelectItem value={chosen}>{fetchIntervalLabel(chosen)}</SelectItem>}
                </SelectContent>
              </Select>
              <SourceBadge source={editing} />
              <Button type="button" size="sm" className="h-7" disabled={busy || !repoPath} onClick={() => void save()}>
                Save
              </Button>
              <Button
                type="button"
                variant="ghost"
                size="sm"
                className="h-7"
                onClick={() => {
                  setEditing(null);
                  reload();
                }}
              >
                Cancel
              </Button>
            </div>
          )}
        </div>
      </CardContent>
    </Card>
  );
}

function CommitGraphCard({ repoPath, entry, reload }: { repoPath: string | null; entry?: ConfigDetail; reload: () => void }) {
  const stored = entry ? stashesShown(entry.effectiveValue) : true;
  const source = entry ? sourceOf(entry) : "default";
  const repoHolds = holdsRepoValue(entry);
  const [shown, setShown] = useState(stored);
  const [busy, setBusy] = useState(false);
  // The switch moves at once; the stored value takes over again when it changes.
  const [shownFor, setShownFor] = useState(stored);
  if (shownFor !== stored) {
    setShownFor(stored);
    setShown(stored);
  }

  const write = async (value: boolean, scope: Scope) => {
    if (!repoPath) return;
    setShown(value);
    setBusy(true);
    try {
      await setConfigValue(repoPath, "showStashesInGraph", value ? "true" : "false", writesGlobal(scope));
      toast(`Stashes ${value ? "shown in" : "hidden from"} commit graph (${scope})`);
      reload();
      void announceRefresh(repoPath, "user-refresh", ["log"]);
    } catch (e) {
      setShown(stored);
      reportError("Failed to save stash graph preference", e);
    } finally {
      setBusy(false);
    }
  };

  const clearOverride = async () => {
    if (!repoPath) return;
    setBusy(true);
    try {
      await unsetConfigValue(repoPath, "showStashesInGraph", false);
      toast("Repo override removed");
      reload();
      void announceRefresh(repoPath, "user-refresh", ["log"]);
    } catch (e) {
      reportError("Failed to remove override", e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card>
      <CardHeader>
        <CardTitle>Commit Graph</CardTitle>
      </CardHeader>
      <CardContent>
        <div className="flex items-start gap-4">
          <div className="flex min-w-0 flex-1 flex-col gap-1">
            <div className="flex items-center gap-2">
              <span className="text-sm font-medium">Show stashes in commit graph</span>
              <SourceBadge source={source} />
              {repoHolds && (
                <Button type="button" variant="ghost" size="icon-sm" className="size-6" aria-label="Clear repo override" title="Clear repo override" disabled={busy} onClick={() => void clearOverride()}>
                  <X className="size-3.5" />
                </Button>
              )}
            </div>
            <p className="text-xs text-muted-foreground">
              When on, each stash appears as an unmerged branch tip with an archive icon. When off, stashes are only available from the sidebar.
            </p>
            {!repoHolds && (
              <Button type="button" variant="outline" size="sm" className="mt-1 h-6 w-fit px-2" disabled={!repoPath || busy} onClick={() => void write(shown, "repo")}>
                Override locally
              </Button>
            )}
          </div>
          <span className="text-xs text-muted-foreground">{shown ? "Visible" : "Hidden"}</span>
          <Switch
            aria-label="Show stashes in commit graph"
            checked={shown}
            disabled={!repoPath || busy}
            onCheckedChange={(on) => void write(on, repoHolds ? "repo" : "global")}
          />
        </div>
      </CardContent>
    </Card>
  );
}

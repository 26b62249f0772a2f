import { useEffect, useState, useSyncExternalStore } from "react";
import { toast } from "sonner";
import { clearDebugLog, debugLogPath, revealInFileManager } from "@/data/settingsView";
import { Button } from "@/components/ui/button";
import { Card, CardContent, CardHeader, CardTitle } from "@/components/ui/card";
import { Switch } from "@/components/ui/switch";
import { clearErrorHistory, DEBUG_LOGGING_KEY, errorHistory, reportError, subscribeErrorHistory, syncDebugLogging } from "@/lib/errors";
import { readFlag, writeFlag } from "@/lib/storage";
import { TELEMETRY_KEY } from "@/frame/updates/usagePing";
import { APP_VERSION } from "@/version";
import { entryAge } from "./rules";

export function DeveloperTab() {
  return (
    <div className="flex flex-col gap-4">
      <DebugLoggingCard />
      <ErrorHistoryCard />
      <Card>
        <CardHeader>
          <CardTitle>Diagnostics</CardTitle>
        </CardHeader>
        <CardContent className="text-sm">App version: {APP_VERSION}</CardContent>
      </Card>
      <TelemetryCard />
    </div>
  );
}

function DebugLoggingCard() {
  const [on, setOn] = useState(() => readFlag(DEBUG_LOGGING_KEY));
  const [path, setPath] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    debugLogPath()
      .then((p) => {
        if (live && p) setPath(p);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  const clear = () => {
    clearDebugLog()
      .then(() => toast("Log cleared"))
      .catch(() => reportError("Failed to clear log"));
  };
  return (
    <Card>
      <CardHeader>
        <CardTitle>Debug Logging</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <label className="flex items-center justify-between gap-4 text-sm">
          <span className="flex flex-col">
            Debug logging
            <span className="text-xs text-muted-foreground">Write diagnostic events to a log file</span>
          </span>
          <Switch
            aria-label="Debug logging"
            checked={on}
            onCheckedChange={(next) => {
              setOn(next);
              writeFlag(DEBUG_LOGGING_KEY, next);
              syncDebugLogging();
            }}
          />
        </label>
        {path && (
          <div className="flex items-center gap-2 text-xs">
            <span className="min-w-0 flex-1 truncate font-mono" title={path}>
              {path}
            </span>
            <Button type="button" variant="outline" size="sm" className="h-6 px-2" onClick={() => revealInFileManager(path).catch(() => {})}>
              Open
            </Button>
            <Button type="button" variant="outline" size="sm" className="h-6 px-2" onClick={clear}>
              Clear
            </Button>
          </div>
        )}
      </CardContent>
    </Card>
  );
}

function ErrorHistoryCard() {
  const entries = useSyncExternalStore(subscribeErrorHistory, errorHistory);
  // The ages move on with a clock of their own; an entry newer than its last tick reads "just now".
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const tick = window.setInterval(() => setNow(Date.now()), 30_000);
    return () => window.clearInterval(tick);
  }, []);
  return (
    <Card>
      <CardHeader className="flex-row items-center justify-between">
        <CardTitle>Error History{entries.length > 0 ? ` (${entries.length})` : ""}</CardTitle>
        {entries.length > 0 && (
          <Button type="button" variant="outline" size="sm" className="h-6 px-2" onClick={clearErrorHistory}>
            Clear
          </Button>
        )}
      </CardHeader>
      <CardContent>
        {entries.length === 0 ? (
          <p className="text-sm text-muted-foreground">No errors recorded.</p>
        ) : (
          <ul className="flex max-h-[360px] flex-col gap-2 overflow-auto" aria-label="Error history">
            {entries.map((entry) => (
              <li key={entry.id} className="flex flex-col gap-0.5 rounded-md border p-2 text-xs">
                <span className="flex items-center gap-2">
                  <span className="text-muted-foreground">{entryAge(entry.timestamp, now)}</span>
                  {entry.repoName && <span className="rounded-full bg-muted px-1.5 text-[10px]">{entry.repoName}</span>}
                  <span className="font-medium">{entry.title}</span>
                  {entry.code && <span className="rounded-full bg-destructive/15 px-1.5 text-[10px] text-destructive">{entry.code}</span>}
                </span>
                {entry.message && (
                  <span className="line-clamp-2" title={entry.message}>
                    {entry.message}
                  </span>
                )}
                {entry.hint && <span className="italic text-muted-foreground">{entry.hint}</span>}
              </li>
            ))}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

function TelemetryCard() {
  const [on, setOn] = useState(() => readFlag(TELEMETRY_KEY, true));
  return (
    <Card>
      <CardHeader>
        <CardTitle>Telemetry</CardTitle>
      </CardHeader>
      <CardContent>
        <label className="flex items-center justify-between gap-4 text-sm">
          <span className="flex flex-col">
            Anonymous usage analytics
            <span className="text-xs text-muted-foreground">Send one ping each time Korvane starts to help us understand how Korvane is used</span>
          </span>
          <Switch
            aria-label="Anonymous usage analytics"
            checked={on}
            onCheckedChange={(next) => {
              setOn(next);
              writeFlag(TELEMETRY_KEY, next);
            }}
          />
        </label>
        <p className="mt-3 text-xs text-muted-foreground">
          We send only: app version, OS with its version, processor architecture, language, whether an AI key and a GitHub token are set up (not
          the keys), and a random install ID (not linked to your account). No IP addresses, repo paths, file names, or personal information is
          ever collected.
        </p>
      </CardContent>
    </Card>
  );
}

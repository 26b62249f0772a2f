import { useCallback, useEffect, useRef, useState } from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { configEntries } from "@/data/aiSettings";
import { errorMessage } from "@/lib/errors";
import type { ConfigDetail } from "@/lib/types";
import { AiEntryRow } from "./AiEntryRow";
import { aiEntries } from "./entries";
import { PromptsCard } from "./PromptsCard";
import { TokenUsageCard } from "./TokenUsageCard";

export interface AiSettingsProps {
  repoPath: string | null;
}

interface EntriesState {
  repoPath: string | null;
  entries: ConfigDetail[];
  error: string | null;
}

/** The configuration entries of the open repository; none without one. */
function useConfigEntries(repoPath: string | null): { entries: ConfigDetail[]; error: string | null; reload: () => void } {
  const [state, setState] = useState<EntriesState>({ repoPath: null, entries: [], error: null });
  const loadNo = useRef(0);

  const reload = useCallback(() => {
    const no = ++loadNo.current;
    if (!repoPath) return;
    configEntries(repoPath).then(
      (entries) => {
        if (no === loadNo.current) setState({ repoPath, entries, error: null });
      },
      // A failed load keeps the entries shown and says why.
      (error: unknown) => {
        if (no === loadNo.current) {
          setState((s) => ({ repoPath, entries: s.repoPath === repoPath ? s.entries : [], error: errorMessage(error) }));
        }
      },
    );
  }, [repoPath]);

  useEffect(() => {
    reload();
  }, [reload]);

  // What was loaded for another repository (or before the repository closed) is not shown.
  if (!repoPath || state.repoPath !== repoPath) return { entries: [], error: null, reload };
  return { entries: state.entries, error: state.error, reload };
}

/** The "AI & Credentials" settings: keys and models, AI usage and prices, and the system prompts. */
export function AiSettings({ repoPath }: AiSettingsProps) {
  const { entries, error, reload } = useConfigEntries(repoPath);
  const [usageReload, setUsageReload] = useState(0);
  const rows = aiEntries(entries);

  return (
    <div role="region" aria-label="AI settings" className="flex flex-col gap-4">
      <Card>
        <CardHeader>
          <CardTitle>API Keys &amp; Model</CardTitle>
          <CardDescription>Credentials for AI-powered features and external services.</CardDescription>
        </CardHeader>
        <CardContent>
          {error && <p className="mb-2 text-sm text-red-600 dark:text-red-400">{error}</p>}
          {rows.length === 0 && !error ? (
            <p className="text-sm text-muted-foreground">No credential or AI configuration entries found.</p>
          ) : (
            repoPath &&
            rows.map((entry) => <AiEntryRow key={entry.key} entry={entry} repoPath={repoPath} onReload={reload} />)
          )}
        </CardContent>
      </Card>
      <TokenUsageCard reloadSignal={usageReload} />
      {repoPath && <PromptsCard key={repoPath} repoPath={repoPath} onTrialDone={() => setUsageReload((n) => n + 1)} />}
    </div>
  );
}

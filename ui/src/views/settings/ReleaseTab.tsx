import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import type { ConfigDetail } from "@/lib/types";
import { ConfigEntryRow } from "./ConfigEntryRow";

export function ReleaseTab({ repoPath, entries, reload }: { repoPath: string | null; entries: ConfigDetail[]; reload: () => void }) {
  const rows = entries.filter((e) => e.key === "buildCommand" || e.key === "testCommand");
  return (
    <Card>
      <CardHeader>
        <CardTitle>Build &amp; Test</CardTitle>
        <CardDescription>Commands run during release preflight. Auto-detected from your project type.</CardDescription>
      </CardHeader>
      <CardContent>
        {rows.length === 0 ? (
          <p className="text-sm text-muted-foreground">
            No custom build or test commands configured. Commands will be auto-detected from your project type during release.
          </p>
        ) : (
          rows.map((entry) => <ConfigEntryRow key={entry.key} entry={entry} repoPath={repoPath} reload={reload} />)
        )}
      </CardContent>
    </Card>
  );
}

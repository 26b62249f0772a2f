import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import type { ConfigDetail } from "@/lib/types";
import { ConfigEntryRow } from "./ConfigEntryRow";

/** The service tokens apart from the AI key, which the AI section keeps with its models. */
const SERVICE_TOKENS = ["githubAccessToken", "bitbucketToken"];

export function CredentialsCard({
  repoPath,
  entries,
  loadError,
  reload,
}: {
  repoPath: string | null;
  entries: ConfigDetail[];
  loadError: string | null;
  reload: () => void;
}) {
  const rows = entries.filter((e) => e.isCredential && SERVICE_TOKENS.includes(e.key));
  return (
    <Card>
      <CardHeader>
        <CardTitle>Service Tokens</CardTitle>
        <CardDescription>Tokens for GitHub and Bitbucket, checked with the service before they are saved.</CardDescription>
      </CardHeader>
      <CardContent>
        {loadError && <p className="mb-2 text-sm text-destructive">{loadError}</p>}
        {rows.length === 0 && !loadError ? (
          <p className="text-sm text-muted-foreground">No credential or AI configuration entries found.</p>
        ) : (
          rows.map((entry) => <ConfigEntryRow key={entry.key} entry={entry} repoPath={repoPath} reload={reload} />)
        )}
      </CardContent>
    </Card>
  );
}

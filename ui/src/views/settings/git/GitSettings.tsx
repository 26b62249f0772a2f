import { useCallback } from "react";
import { errorMessage } from "@/lib/errors";
import { useCommandQuery } from "@/lib/query";
import { BinariesCard } from "./BinariesCard";
import { GitflowCard } from "./GitflowCard";
import { IdentityCard } from "./IdentityCard";
import { LfsCard } from "./LfsCard";
import { RepositoryCard } from "./RepositoryCard";
import { SshKeysCard } from "./SshKeysCard";

export interface GitSettingsProps {
  repoPath: string | null;
}

/**
 * The Git section of the settings: identity, the repository's entries, SSH keys, git-flow,
 * LFS and the tool binaries. Each card loads its own data, again when the repository changes.
 */
export function GitSettings({ repoPath }: GitSettingsProps) {
  const entries = useCommandQuery("get_config_detailed", repoPath ? { repoPath } : null);
  const reloadQuery = entries.reload;
  const reload = useCallback(() => void reloadQuery(), [reloadQuery]);
  const loadError = entries.error !== undefined && entries.error !== null ? errorMessage(entries.error) : null;

  return (
    // Keyed by the repository: every card starts over, with nothing of the last one.
    <div key={repoPath ?? ""} className="mx-auto flex max-w-3xl flex-col gap-4 p-4" aria-label="Git settings">
      <IdentityCard repoPath={repoPath} />
      <RepositoryCard
        repoPath={repoPath}
        entries={repoPath ? (entries.data ?? []) : []}
        loading={entries.loading}
        loadError={repoPath ? loadError : null}
        reload={reload}
      />
      <SshKeysCard repoPath={repoPath} />
      <GitflowCard repoPath={repoPath} reloadEntries={reload} />
      <LfsCard repoPath={repoPath} reloadEntries={reload} />
      <BinariesCard />
    </div>
  );
}

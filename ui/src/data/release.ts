// The release commands: preview, checks, bump, changelog, finish, push, GitHub release and rollback.
import { useCallback, useRef, useState } from "react";
import { errorMessage } from "@/lib/errors";
import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";
import type { ReleasePreview } from "@/lib/types";

type Args<K extends keyof typeof RELEASE_COMMANDS> = Omit<CommandArgs<(typeof RELEASE_COMMANDS)[K]>, "repoPath">;

const RELEASE_COMMANDS = {
  conflictsLocal: "release_check_version_conflicts_local",
  conflictsRemote: "release_check_version_conflicts_remote",
  preflightBranch: "release_preflight_branch",
  preflightClean: "release_preflight_clean",
  detectCommands: "release_detect_commands",
  runCommand: "release_run_command",
  versionFiles: "release_detect_version_files",
  bump: "release_bump_version",
  generateChangelog: "release_generate_changelog",
  writeChangelog: "release_write_changelog",
  gitFlow: "release_git_flow",
  push: "release_push",
  ghStatus: "release_check_gh_status",
  createGithubRelease: "release_create_github_release",
  rollback: "release_rollback",
  unfinished: "release_unfinished",
  finishUnfinished: "release_finish_unfinished",
  rollbackUnfinished: "release_rollback_unfinished",
} as const;

/** One release command for the repository. */
export function release<K extends keyof typeof RELEASE_COMMANDS>(
  repoPath: string,
  which: K,
  args: Args<K>,
): Promise<CommandValue<(typeof RELEASE_COMMANDS)[K]>> {
  const command = RELEASE_COMMANDS[which];
  return (call as (c: string, a: unknown) => Promise<CommandValue<(typeof RELEASE_COMMANDS)[K]>>)(command, { ...args, repoPath });
}

export interface ReleasePreviewState {
  preview: ReleasePreview | null;
  loading: boolean;
  error: string | null;
  /** True once the first load has ended, either way. */
  loadedOnce: boolean;
  load: () => void;
  clear: () => void;
}

/** The release preview; only the latest load's outcome is kept. */
export function useReleasePreview(repoPath: string | null): ReleasePreviewState {
  const [preview, setPreview] = useState<ReleasePreview | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const seq = useRef(0);
  const load = useCallback(() => {
    if (!repoPath) return;
    const mine = ++seq.current;
    setLoading(true);
    setError(null);
    call("get_release_preview", { repoPath })
      .then((p) => {
        if (mine === seq.current) setPreview(p);
      })
      .catch((err: unknown) => {
        if (mine === seq.current) setError(errorMessage(err));
      })
      .finally(() => {
        setLoadedOnce(true);
        if (mine === seq.current) setLoading(false);
      });
  }, [repoPath]);
  const clear = useCallback(() => setPreview(null), []);
  return { preview, loading, error, loadedOnce, load, clear };
}

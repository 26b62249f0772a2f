// The reads and writes of the GitHub area's releases tab: one release, the tags and recent
// commits its editor offers, notes that GitHub writes, and the release and asset changes.
//
// The list of releases belongs to the area's shared data (useGithubData); what is read here is
// the rest. One release is asked for afresh on each visit and after each change to its assets,
// as GitHub may have changed it meanwhile. The tags and the recent commits are read as the log
// reads them, on the same keys: the editor's tags share the log's and the sidebar's read since
// the last refresh announcement.

import type { LogCommit } from "@/lib/graph";
import { call, type CommandArgs, type CommandValue } from "@/lib/ipc";
import { runMutation } from "@/lib/mutation";
import { readCommand } from "@/lib/query";
import type { RefreshScope } from "@/lib/refresh";
import type { GithubRelease, ReleaseAsset } from "@/lib/types";
import { readCommitLog, readTags } from "./log";

/** A run of its own (queued behind one in flight): never an answer read before the caller asked. */
const OWN_RUN = {};

export function readRelease(repoPath: string, releaseId: number): Promise<GithubRelease> {
  return readCommand("get_release", { repoPath, releaseId }, OWN_RUN);
}

/** The names of the repository's tags, in the core's order. */
export async function readTagNames(repoPath: string): Promise<string[]> {
  const rows = await readTags(repoPath);
  return Array.isArray(rows) ? rows.map((t) => t.name) : [];
}

/** The newest `count` commits, as the log's page of that size reads them. */
export async function readRecentCommits(repoPath: string, count: number): Promise<LogCommit[]> {
  const page = await readCommitLog(repoPath, count);
  return page?.commits ?? [];
}

/**
 * Notes GitHub writes for a tag from what changed since the previous one. Each request asks
 * again (the answer follows the repository's pull requests at that moment), so nothing is kept.
 */
export function generateReleaseNotes(args: CommandArgs<"generate_release_notes">): Promise<CommandValue<"generate_release_notes">> {
  return call("generate_release_notes", args);
}

// ---- writes
//
// The views name each failure themselves (the title depends on the step and the file), so the
// writes report none: a failure is reported once.

const QUIET = { suppressErrorToast: () => true } as const;

/** A release saved or published may make its tag on GitHub: the tag lists and the log follow. */
const TAGS_STALE: RefreshScope[] = ["sidebar-core", "log"];

export function createRelease(args: CommandArgs<"create_release">): Promise<GithubRelease> {
  return runMutation({ command: "create_release", repoPath: args.repoPath, invalidate: TAGS_STALE, ...QUIET }, args);
}

export function updateRelease(args: CommandArgs<"update_release">): Promise<GithubRelease> {
  return runMutation({ command: "update_release", repoPath: args.repoPath, invalidate: TAGS_STALE, ...QUIET }, args);
}

/** Publishes a draft, sending only the draft flag so that nothing else of it changes. */
export function publishDraft(repoPath: string, releaseId: number): Promise<GithubRelease> {
  return updateRelease({ repoPath, releaseId, tagName: null, name: null, body: null, draft: false, prerelease: null });
}

/** Deletes the release (not its tag); the overview's latest release and the lists are stale. */
export function deleteRelease(repoPath: string, releaseId: number): Promise<null> {
  return runMutation(
    { command: "delete_release_by_id", repoPath, invalidate: ["sidebar-core", "log", "github"], ...QUIET },
    { repoPath, releaseId },
  );
}

export function uploadReleaseAsset(repoPath: string, releaseId: number, filePath: string): Promise<ReleaseAsset> {
  return runMutation({ command: "upload_release_asset", repoPath, ...QUIET }, { repoPath, releaseId, filePath });
}

export function deleteReleaseAsset(repoPath: string, assetId: number): Promise<null> {
  return runMutation({ command: "delete_release_asset", repoPath, ...QUIET }, { repoPath, assetId });
}

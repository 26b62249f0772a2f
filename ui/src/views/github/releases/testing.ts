// Releases and assets for the tests of this view.

import type { GithubRelease, ReleaseAsset } from "@/lib/types";

export function asset(id: number, fields: Partial<ReleaseAsset> = {}): ReleaseAsset {
  return {
    id,
    nodeId: `RA_${id}`,
    name: `asset-${id}.zip`,
    size: 2048,
    downloadCount: 0,
    browserDownloadUrl: `https://github.example/o/r/releases/download/v1/asset-${id}.zip`,
    contentType: "application/zip",
    createdAt: "2026-01-01T00:00:00Z",
    ...fields,
  };
}

/** A published release of "erin" tagged v1.<id>.0; `fields` change some. */
export function release(id: number, fields: Partial<GithubRelease> = {}): GithubRelease {
  return {
    id,
    tagName: `v1.${id}.0`,
    name: `Release ${id}`,
    body: `Notes of ${id}`,
    draft: false,
    prerelease: false,
    targetCommitish: "main",
    htmlUrl: `https://github.example/o/r/releases/tag/v1.${id}.0`,
    createdAt: "2026-03-01T10:00:00Z",
    publishedAt: "2026-03-02T10:00:00Z",
    author: { login: "erin" },
    assets: [],
    ...fields,
  };
}

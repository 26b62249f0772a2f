// The area's own stored keys. GitHub's answers are kept by the query cache's persister
// (src/data/githubArea.ts); what is here is the page's own memory, not a cache.

export const cacheKeys = {
  /** The tab the area showed last for a repository, opened again next time. */
  tab: (repo: string) => `korvane:githubTab:${repo}`,
};

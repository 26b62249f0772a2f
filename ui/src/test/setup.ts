// Before every test: the query cache holds no answer and the persister no queued write from an
// earlier test, so that no test depends on what another left behind.
//
// The modules are imported when the hooks run, not by this file: a module a setup file imports
// is loaded before the test file's vi.mock calls, and would keep the real modules they replace.

import { beforeEach } from "vitest";

beforeEach(async () => {
  const [query, persist] = await Promise.all([import("@/lib/query"), import("@/lib/queryPersist")]);
  query.resetQueriesForTests();
  persist.resetQueryPersistForTests();
});

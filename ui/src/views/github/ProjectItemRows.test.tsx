import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { byText, click, renderInto, unmountAll } from "./testRender";

const opened = vi.hoisted(() => vi.fn<(url: string) => Promise<void>>());
vi.mock("@/lib/ipc", (importOriginal) => import("@/test/fakeCore").then((m) => m.fakeIpc(importOriginal, { openUrl: opened })));

import { ProjectItemRows } from "./ProjectItemRows";

beforeEach(() => {
  opened.mockReset();
  opened.mockResolvedValue(undefined);
});
afterEach(unmountAll);

const item = (projectTitle: string, projectUrl: string) => ({ projectTitle, projectUrl, projectId: projectTitle, itemId: projectTitle, status: null });

it("opens a project's web page and nothing else the answer names", () => {
  const { container } = renderInto(
    <ProjectItemRows
      items={[item("Web", "https://github.com/orgs/o/projects/1"), item("Mail", "mailto:a@b.c"), item("Script", "javascript:alert(1)"), item("File", "file:///etc/passwd")]}
      empty="None yet"
    />,
  );
  for (const title of ["Mail", "Script", "File", "Web"]) click(byText(container, title, "span"));
  expect(opened.mock.calls).toEqual([["https://github.com/orgs/o/projects/1"]]);
});


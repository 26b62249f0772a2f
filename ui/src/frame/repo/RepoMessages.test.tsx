import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { mount, unmountAll } from "@/test/render";
import { RepoFailure } from "./RepoMessages";

afterEach(() => unmountAll());

describe("the tab of a folder with no repository", () => {
  it.each<[string, boolean, string, boolean]>([
    // the path, whether it left the recent list, what the tab says, whether it says it left the list
    ["opened from the recent list", true, "The path /r/gone no longer exists. It may have been moved or deleted.", true],
    ["typed, never listed", false, "No folder at /r/gone.", false],
  ])("%s", (_name, leftRecent, body, saysRemoved) => {
    const { container, root } = mount();
    act(() =>
      root.render(<RepoFailure absence="missing" message="" path="/r/gone" leftRecent={leftRecent} onRetry={() => {}} onCloseTab={() => {}} />),
    );
    expect(container.textContent).toContain(body);
    expect(container.textContent?.includes("It was removed from the recent repositories.")).toBe(saysRemoved);
  });
});

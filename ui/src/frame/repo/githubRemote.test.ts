import { describe, expect, it } from "vitest";
import { isGithubRemoteUrl } from "./githubRemote";

describe("isGithubRemoteUrl", () => {
  it.each([
    ["git@github.com:octo/repo.git", true],
    ["ssh://git@github.com/octo/repo.git", true],
    // get_remote_url's answer for the ssh:// form: the user name is masked.
    ["ssh://***@github.com/octo/repo.git", true],
    ["https://github.com/octo/repo", true],
    // Credentials in an https address: the core does not read it as GitHub's either.
    ["https://***@github.com/octo/repo.git", false],
    ["https://gitlab.com/octo/repo.git", false],
    ["/srv/git/repo.git", false],
    ["https://github.com/octo", false],
  ])("%s → %s", (url, expected) => {
    expect(isGithubRemoteUrl(url)).toBe(expected);
  });
});

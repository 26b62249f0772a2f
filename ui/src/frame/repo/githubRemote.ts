// Whether a remote address names a repository on GitHub, read the way the core reads the
// default remote when it asks GitHub anything: the SSH, ssh:// and http(s) forms on
// github.com followed by an owner and a repository name. Everything else (a path, another
// host) is not GitHub, and the page then asks GitHub nothing about the repository.
//
// The core answers an address with its user name and password masked ("***"), so the
// ssh:// form arrives as "ssh://***@github.com/": on GitHub its user is always "git".

const PREFIXES = [
  "git@github.com:",
  "ssh://git@github.com/",
  "ssh://***@github.com/",
  "https://github.com/",
  "http://github.com/",
];
const NAME = /^[A-Za-z0-9._-]+$/;

export function isGithubRemoteUrl(url: string): boolean {
  let text = url.trim();
  while (text.endsWith(".git")) text = text.slice(0, -".git".length);
  const prefix = PREFIXES.find((p) => text.startsWith(p));
  if (!prefix) return false;
  const pieces = text
    .slice(prefix.length)
    .split("/")
    .filter((piece) => piece !== "")
    .slice(0, 2);
  return pieces.length === 2 && pieces.every((piece) => NAME.test(piece) && piece !== "." && piece !== "..");
}

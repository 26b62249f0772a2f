#!/usr/bin/env bash
# The baseline for check_branches_safety in commands_bench: the read-only git runs that
# assess every local branch of the repository in $1, branch after branch, as a plain script
# would run them (the listing of remote heads and the merged set once, then per branch its
# upstream, tip, containment, counts and, for branches with commits of their own, the
# patch-equivalence test against each protected branch's remote copy).
set -u
cd "$1" || exit 1
remote=origin
heads=$(git ls-remote --heads "$remote" 2>/dev/null)
git branch --merged HEAD >/dev/null
while IFS= read -r b; do
  case "$b" in main|master|develop) continue ;; esac
  up=""
  if r=$(git config "branch.$b.remote") && m=$(git config "branch.$b.merge"); then
    up="$r/${m#refs/heads/}"
  fi
  tip=$(git rev-parse --verify --quiet "refs/heads/$b^{commit}")
  rtip=$(printf '%s\n' "$heads" | awk -v ref="refs/heads/$b" '$2 == ref { print $1 }')
  if [ -n "$rtip" ] && [ "$rtip" != "$tip" ]; then
    git merge-base --is-ancestor "$tip" "$rtip"
  fi
  git branch --format='%(refname)' --contains="refs/heads/$b" >/dev/null
  if [ -n "$up" ]; then git rev-list --left-right --count "refs/heads/$b...$up" >/dev/null; fi
  own=$(git rev-list --count --not --exclude="$b" --branches --not "refs/heads/$b")
  if git rev-parse --verify --quiet "refs/remotes/$remote/$b" >/dev/null; then
    unpushed=$(git rev-list --count "refs/remotes/$remote/$b..refs/heads/$b")
  else
    unpushed=$own
  fi
  if [ "$own" != 0 ] || [ "$unpushed" != 0 ]; then
    for p in main master develop; do
      if git rev-parse --verify --quiet "refs/remotes/$remote/$p" >/dev/null; then
        git cherry "refs/remotes/$remote/$p" "refs/heads/$b" >/dev/null
      fi
    done
  fi
done < <(git for-each-ref --format='%(refname:lstrip=2)' refs/heads/)

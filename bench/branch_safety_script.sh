#!/usr/bin/env bash
# The baseline for check_branches_safety: the facts of every local branch of the repository
# in $1 as a careful git user would script them, each computed once for all branches where
# git offers a batched form:
#   - the remote's heads: one ls-remote;
#   - the branches merged into HEAD: one `branch --merged`;
#   - tips, upstreams and ahead/behind counts: one for-each-ref (%(upstream:track));
#   - which tips another branch reaches, and the count of commits on no other branch: one
#     topological walk of all branches, each commit marked with the one branch reaching it
#     (or "several"), handed from child to parents in awk;
#   - patch equivalence against each protected branch's remote copy: the patch ids of the
#     base's commits since the common ancestor of it and every branch, and of all the
#     branches' commits the base lacks, each from one log piped to one patch-id, then
#     compared in awk (no `git cherry` per branch);
# and, per branch only where git has no batched form: whether an older local tip is
# reachable from a moved remote tip.
set -u
cd "$1" || exit 1
remote=origin
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

git ls-remote --heads "$remote" >"$tmp/heads" 2>/dev/null
git branch --merged HEAD --format='%(refname:lstrip=2)' >"$tmp/merged"
git for-each-ref --format='%(refname:lstrip=2) %(objectname) %(upstream) %(upstream:track,nobracket)' \
  refs/heads/ >"$tmp/refs"
cut -d' ' -f2 "$tmp/refs" | sort -u >"$tmp/tips"
git rev-list --topo-order --parents --branches |
  awk 'NR == FNR { label[$2] = label[$2] " " $1; name[$1] = 1; next }
       { c = $1; has = (c in st); s = st[c]; delete st[c]
         n = split(label[c], names, " ")
         for (i = 1; i <= n; i++) {
           if (has || n > 1) contained[names[i]] = 1
           if (!has) { s = names[i]; has = 1 } else if (s != names[i]) s = "*"
         }
         if (has && s != "*") own[s]++
         if (!has) next
         for (i = 2; i <= NF; i++) {
           if (!($i in st)) st[$i] = s; else if (st[$i] != s) st[$i] = "*"
         }
       }
       END { for (b in name) print b, own[b] + 0, (b in contained) }' "$tmp/refs" - >"$tmp/walk"

# Remote tips that differ from the local tip: is the local tip behind?
awk 'NR == FNR { remote[$2] = $1; next }
     { r = remote["refs/heads/" $1]; if (r != "" && r != $2) print $2, r }' \
  "$tmp/heads" "$tmp/refs" |
  while read -r tip rtip; do git merge-base --is-ancestor "$tip" "$rtip"; done

# Squash merges: patch ids of both sides once per protected branch.
for p in main master develop; do
  base=$(git rev-parse --verify --quiet "refs/remotes/$remote/$p") || continue
  forks=$(git merge-base --all --octopus "$base" $(cat "$tmp/tips"))
  git log -p --no-merges --no-renames --format='commit %H' "$base" $(printf '^%s ' $forks) |
    git patch-id --stable | awk '{ print $1 }' | sort -u >"$tmp/base-ids"
  git log -p --no-merges --no-renames --format='commit %H' $(cat "$tmp/tips") "^$base" |
    git patch-id --stable >"$tmp/branch-ids"
  git rev-list --parents $(cat "$tmp/tips") "^$base" >"$tmp/branch-walk"
  awk 'NR == FNR { seen[$1] = 1; next } ($1 in seen) { print $2 }' \
    "$tmp/base-ids" "$tmp/branch-ids" >/dev/null
done

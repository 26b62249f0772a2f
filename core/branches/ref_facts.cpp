/*
 * Two git listings become in-memory maps, so that later questions about many branches need no
 * further git runs. read_ref_facts fills the upstream settings from git config, then the tips and
 * tracking counts from for-each-ref, and gives up with the error of whichever listing fails first.
 * resolve then looks names up in the tips alone, so its answers are as old as that listing.
 */
#include "core/branches/ref_facts.hpp"

#include <utility>

#include "core/base/text.hpp"
#include "core/branches/branch_reads.hpp"
#include "core/git/git_args.hpp"

namespace korvane::branch_safety {

using git::Command;
using reads::kHeads;

std::optional<std::string> RefFacts::resolve(std::string_view name, bool& known) const {
  known = false;
  // Only a plain ref name: anything git would read as more (a revision expression, a
  // path-like or odd component) is left to git itself.
  if (name.empty() || name.find('/') == std::string_view::npos || name.front() == '/' ||
      name.back() == '/' || name.back() == '.' || git::check_branch_name(name)) {
    // `known` is still false here, so this empty result means "ask git", not "no such ref". A name
    // without a slash, such as "main", also ends here.
    return std::nullopt;
  }
  for (const char c : name) {
    // Without the cast, UTF-8 bytes could be negative as plain char and pass for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || std::string_view("~^:?*[\\@").find(c) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  if (name.find("..") != std::string_view::npos || name.find("/.") != std::string_view::npos ||
      name.find("//") != std::string_view::npos || name.find(".lock") != std::string_view::npos) {
    return std::nullopt;
  }
  known = true;
  const std::string n(name);
  // The first match wins, so for "team/x" a tag refs/tags/team/x hides the branch
  // refs/heads/team/x.
  for (const std::string& candidate :
       {n, "refs/" + n, "refs/tags/" + n, "refs/heads/" + n, "refs/remotes/" + n,
        "refs/remotes/" + n + "/HEAD"}) {
    if (tips.count(candidate) != 0) return candidate;
  }
  return std::nullopt;
}

GitResult<RefFacts> read_ref_facts(std::string_view repo_path) {
  RefFacts facts;
  git::RunOptions unset;
  unset.accept = {0, 1};  // 1: no branch has either setting
  const auto settings =
      reads::read(repo_path,
           Command{"config"}.flags({"-z", "--get-regexp"}).arg("^branch\\..*\\.(remote|merge)$"),
           unset);
  if (!settings) return unexpected(settings.error());
  // "key\nvalue" records ended by NUL; a key set without a value has no newline.
  for (const auto record : text::split(*settings, std::string_view("\0", 1))) {
    const auto newline = record.find('\n');
    const std::string_view key = record.substr(0, newline);
    const std::string_view value =
        newline == std::string_view::npos ? std::string_view() : record.substr(newline + 1);
    constexpr std::string_view prefix = "branch.";
    for (const auto& [suffix, into] :
         {std::pair<std::string_view, decltype(&facts.upstream_remote)>{".remote", &facts.upstream_remote},
          {".merge", &facts.upstream_merge}}) {
      // The strict size test keeps the name non-empty and the subtraction from wrapping:
      // "branch.merge" has 12 characters, not more than 7 + 6. Cutting from both ends keeps dots
      // in names, so "branch.v1.2.merge" gives "v1.2".
      if (key.size() > prefix.size() + suffix.size() && key.substr(0, prefix.size()) == prefix &&
          key.substr(key.size() - suffix.size()) == suffix) {
        const auto branch = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
        (*into)[std::string(branch)] = std::string(text::trim(value));  // the last one wins
      }
    }
  }
  const auto listing = reads::read(
      repo_path, Command{"for-each-ref"}.option(
                     "--format",
                     "%(objectname)%00%(objecttype)%00%(*objectname)%00%(*objecttype)%00"
                     "%(upstream)%00%(upstream:track,nobracket)%00%(refname)"));
  if (!listing) return unexpected(listing.error());
  for (const auto line : text::lines(*listing)) {
    const auto f = text::split(line, std::string_view("\0", 1));
    if (f.size() != 7 || f[6].empty()) continue;
    RefFacts::Tip tip{std::string(f[0]), std::nullopt};
    if (f[1] == "commit") {
      tip.commit = std::string(f[0]);
    } else if (f[1] == "tag" && f[3] == "commit") {
      tip.commit = std::string(f[2]);
    }
    const std::string_view ref = f[6];
    if (ref.substr(0, kHeads.size()) == kHeads && !f[4].empty()) {
      RefFacts::Tracking t;
      t.upstream_ref = std::string(f[4]);
      const std::string_view track = f[5];
      // git prints nothing when branch and upstream are level, so both counts stay 0 and are
      // valid; "gone" leaves `counted` false.
      if (track.empty()) {
        t.counted = true;
      } else if (track != "gone") {
        t.counted = true;
        // "ahead 2, behind 1" splits into two parts and sets ahead to 2 and behind to 1. One
        // unreadable part clears `counted` for good, though a count already stored remains.
        for (const auto part : text::split(track, ", ")) {
          const auto words = text::split_whitespace(part);
          const auto n = words.size() == 2 ? text::parse_u32(words[1]) : std::nullopt;
          if (!n) {
            t.counted = false;
          } else if (words[0] == "ahead") {
            t.ahead = *n;
          } else if (words[0] == "behind") {
            t.behind = *n;
          } else {
            t.counted = false;
          }
        }
      }
      facts.tracking[std::string(ref.substr(kHeads.size()))] = std::move(t);
    }
    facts.tips[std::string(ref)] = std::move(tip);
  }
  return facts;
}

}  // namespace korvane::branch_safety

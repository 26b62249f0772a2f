#include "core/timemachine/quick_undo.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_command.hpp"
#include "core/timemachine/timeline.hpp"
#include "core/timemachine/upstream.hpp"

namespace korvane::quick_undo {

namespace {

constexpr std::array<std::string_view, 6> kUndoable = {"commit", "amend", "merge",
                                                       "reset",  "rebase", "cherry_pick"};

bool starts_rebase(std::string_view subject) {
  return text::lower_for_match(subject).starts_with("rebase");
}

// UTF-8 text to code points and back; the input is valid UTF-8 (decoded leniently before).
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += n;
  }
  return out;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Every letter lower-cased, not only ASCII ones: a commit message "Über" reads "über" in the
// proposal. The UTF-8 locale's tables, never the process's current locale; without that
// locale only ASCII letters change.
std::string to_lower_display(std::string_view s) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(s.size());
  for (char32_t c : decode(s)) {
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    } else if (utf8 != static_cast<locale_t>(0)) {
      c = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), utf8));
    }
    encode(c, out);
  }
  return out;
}

// Where HEAD was before the newest step. For a rebase that is before its whole run of
// entries (one per picked commit), read in growing pages until the run ends; one entry back
// would land inside the rebase, often on the very commit HEAD is at.
GitResult<std::string> target_of(std::string_view repo_path,
                                 std::vector<timeline::ReflogEntry> entries) {
  if (!starts_rebase(entries.front().subject)) return entries[1].hash;
  std::uint64_t page = entries.size();
  for (;;) {
    const auto run_end = std::find_if(entries.begin(), entries.end(),
                                      [](const auto& e) { return !starts_rebase(e.subject); });
    if (run_end != entries.end()) return run_end->hash;
    if (entries.size() < page) return entries.back().hash;  // the run reaches the oldest entry
    page *= 8;
    auto more = timeline::read_reflog(repo_path, page);
    if (!more) return unexpected(std::move(more).error());
    entries = std::move(*more);
  }
}

// Whether HEAD names a commit instead of a branch; a run that cannot tell counts as not.
bool detached_head(std::string_view repo_path) {
  git::RunOptions options;
  options.name = "symbolic-ref (quick undo)";
  options.accept = {0, 1};  // --quiet: 1 is "detached"
  auto r = git::run(repo_path, git::Command{"symbolic-ref"}.flag("--quiet").arg("HEAD"), options);
  return r && r->exit_code == 1;
}

}  // namespace

GitResult<Proposal> get_quick_undo(std::string_view repo_path) {
  Proposal none;
  auto entries = timeline::read_reflog(repo_path, 2);
  if (!entries) return unexpected(std::move(entries).error());
  if (entries->size() < 2) return none;

  const std::string current = entries->front().hash;
  const std::string subject = entries->front().subject;
  std::string type = timeline::classify_action(subject);
  if (std::find(kUndoable.begin(), kUndoable.end(), type) == kUndoable.end()) return none;
  auto target = target_of(repo_path, std::move(*entries));
  if (!target) return unexpected(std::move(target).error());
  // A step that left HEAD where it was has nothing to undo.
  if (*target == current) return none;

  git::RunOptions status_options;
  status_options.name = "status (quick undo)";
  auto status = git::output(repo_path, git::Command{"status"}.flag("--porcelain"), status_options);
  if (!status) return unexpected(std::move(status).error());
  if (!text::trim(*status).empty()) return none;

  // The undo takes the commits of target..current off the branch. When a remote already
  // holds one of them (pushed with or without an upstream, to any remote, under any name)
  // or the branch's upstream does, undoing would rewrite what was pushed.
  // A detached HEAD moved back rewrites no branch, so nothing pushed changes.
  if (!detached_head(repo_path)) {
    const auto up = upstream::of_head(repo_path);
    auto leaving = upstream::count_leaving(repo_path, current, *target);
    auto unpushed = upstream::count_unpushed(repo_path, current, *target, up);
    if (leaving && unpushed && *unpushed < *leaving) return none;
  }

  Proposal p;
  p.available = true;
  p.current_hash = current;
  p.description = "Undo " + to_lower_display(timeline::summarize_action(subject));
  p.target_hash = std::move(*target);
  p.type = std::move(type);
  return p;
}

}  // namespace korvane::quick_undo

/*
 * Turns the machine output of git commands into vectors of plain records, with no state kept
 * between calls. Apart from the blame reader, which works line by line, each parser cuts the text
 * into NUL-ended records, splits a record into fields and picks them by position. Where the header
 * has a format string, the positions follow it, so the two must change together. A split with a
 * limit leaves any further separators in the last field.
 */
#include "core/git/git_parsers.hpp"

#include <string>
#include <unordered_map>
#include <utility>

#include "core/base/text.hpp"

namespace korvane::cli_parse {
namespace {

// The length is given because a view built from the bare literal would stop at the NUL and be
// empty.
constexpr std::string_view kNul{"\0", 1};
constexpr std::string_view kUnit{"\x1f", 1};

// for-each-ref prints its own line feed after each formatted record, so every record but
// the first starts with one. Empty records (the tail after the last NUL) carry nothing.
std::vector<std::string_view> ref_records(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view rec : text::split(text, kNul)) {
    // The line feed goes first, since the tail after the last NUL is a lone one and only then
    // tests as empty: "a\0\nb\0\n" gives "a" and "b".
    if (rec.starts_with('\n')) rec.remove_prefix(1);
    if (!rec.empty()) out.push_back(rec);
  }
  return out;
}

std::string field_or_empty(const std::vector<std::string_view>& fields, std::size_t i) {
  return i < fields.size() ? std::string(fields[i]) : std::string();
}

// Reads the number between word and the next stop character, or 0 when the word is absent or the
// number unreadable. In "[ahead 3, behind 2]" the word "ahead " with stops "]," gives 3 and
// "behind " with "]" gives 2; "[gone]" gives 0 for both.
std::uint32_t count_after(std::string_view track, std::string_view word, std::string_view stops) {
  const std::size_t at = track.find(word);
  if (at == std::string_view::npos) return 0;
  std::string_view rest = track.substr(at + word.size());
  rest = rest.substr(0, rest.find_first_of(stops));
  return text::parse_u32(text::trim(rest)).value_or(0);
}

bool is_hex_prefix(std::string_view s, std::size_t n) {
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

std::vector<CommitInfo> parse_log_output(std::string_view text) {
  std::vector<CommitInfo> out;
  for (std::string_view rec : text::nul_fields(text)) {
    const auto f = text::splitn(rec, kUnit, 9);
    // Eight fields reach up to the parents; the ninth, the decorations, may be missing.
    if (f.size() < 8) continue;
    CommitInfo c;
    c.hash = std::string(f[0]);
    c.short_hash = std::string(f[1]);
    c.subject = text::utf8_lossy(f[2]);
    c.author_name = text::utf8_lossy(f[3]);
    c.author_email = text::utf8_lossy(f[4]);
    c.author_time = text::parse_i64(f[5]).value_or(0);
    c.committer_name = text::utf8_lossy(f[6]);
    for (std::string_view p : text::split(f[7], " ")) {
      // A root commit has an empty parents field, which must not become a parent.
      if (!p.empty()) c.parents.emplace_back(p);
    }
    if (f.size() > 8) {
      for (std::string_view label : text::split(f[8], ", ")) {
        label = text::trim(label);
        if (!label.empty()) c.refs.push_back(text::utf8_lossy(label));
      }
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<DiffFile> parse_numstat(std::string_view text) {
  std::vector<DiffFile> out;
  const std::vector<std::string_view> fields = text::nul_fields(text);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // At most 3 fields: a tab inside the path belongs to the path.
    const auto f = text::splitn(fields[i], "\t", 3);
    if (f.size() < 3) continue;
    DiffFile d;
    if (f[0] == "-" && f[1] == "-") {
      d.binary = true;
    } else {
      d.additions = text::parse_u32(f[0]).value_or(0);
      d.deletions = text::parse_u32(f[1]).value_or(0);
    }
    if (f[2].empty()) {
      // A rename or copy: the old and the new path follow as fields of their own.
      if (i + 2 >= fields.size()) break;
      d.old_path = std::string(fields[i + 1]);
      d.path = std::string(fields[i + 2]);
      // Together with the loop's own ++i this steps over both path fields, which would otherwise
      // be read as records: a rename at i = 0 puts the next record at 3.
      i += 2;
    } else {
      d.path = std::string(f[2]);
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<BranchInfo> parse_branches(std::string_view text, std::string_view current_branch) {
  std::vector<BranchInfo> out;
  for (std::string_view rec : ref_records(text)) {
    const auto f = text::splitn(rec, kUnit, 5);
    if (f.size() < 3) continue;
    BranchInfo b;
    b.is_remote = f[0].starts_with("refs/remotes/");
    b.name = std::string(f[1]);
    b.short_id = std::string(f[2]);
    if (f.size() > 3 && !f[3].empty()) b.upstream = std::string(f[3]);
    const std::string_view track = f.size() > 4 ? f[4] : std::string_view();
    b.ahead = count_after(track, "ahead ", "],");
    b.behind = count_after(track, "behind ", "]");
    b.is_current = b.name == current_branch;
    out.push_back(std::move(b));
  }
  return out;
}

std::vector<TagInfo> parse_tags(std::string_view text) {
  std::vector<TagInfo> out;
  for (std::string_view rec : ref_records(text)) {
    const auto f = text::splitn(rec, kUnit, 7);
    TagInfo t;
    t.name = field_or_empty(f, 0);
    t.object_id = field_or_empty(f, 1);
    const std::string peeled = field_or_empty(f, 2);
    // An annotated tag's own id names the tag object, and the peeled id what it points at. A
    // lightweight tag has no peeled id, as its own id is already the target.
    t.target_id = peeled.empty() ? t.object_id : peeled;
    t.annotated = field_or_empty(f, 3) == "tag";
    // For a lightweight tag git fills the subject from the commit; that is not a tag
    // message.
    if (t.annotated && f.size() > 4 && !f[4].empty()) t.message = text::utf8_lossy(f[4]);
    if (f.size() > 5 && !f[5].empty()) t.tagger = text::utf8_lossy(f[5]);
    // No fallback to 0 here, so the empty date of a lightweight tag stays absent instead of
    // reading as 1970.
    if (f.size() > 6) t.tagger_time = text::parse_i64(f[6]);
    t.local = true;
    t.pushed = false;
    out.push_back(std::move(t));
  }
  return out;
}

// Blame prints a commit's author lines only where the commit first appears. The authors map keeps
// them by id, so a later line of the same commit, which brings just a header and its content,
// still gets a name and time.
std::vector<BlameLine> parse_blame(std::string_view text) {
  struct Author {
    std::string name;
    std::int64_t time = 0;
  };
  std::vector<BlameLine> out;
  std::unordered_map<std::string, Author> authors;
  std::string commit;
  std::uint64_t line_no = 0;
  for (std::string_view line : text::lines(text)) {
    if (line.empty()) continue;
    if (line.front() == '\t') {
      // The content line, marked by its leading tab, completes an entry, as the header and author
      // lines come before it. A commit without author lines gets an empty name and time 0.
      const Author& a = authors[commit];
      out.push_back({commit, a.name, text::utf8_lossy(line.substr(1)), a.time, line_no});
    } else if (is_hex_prefix(line, 40)) {
      const auto parts = text::split_whitespace(line);
      commit = std::string(parts[0]);
      // The header holds the id, the original line number and the final one, so "<id> 12 15" gives
      // 15. Line numbers start at 1, which leaves 0 for an unreadable one.
      line_no = parts.size() > 2 ? text::parse_u64(parts[2]).value_or(0) : 0;
    } else if (line.starts_with("author-time ")) {
      authors[commit].time = text::parse_i64(line.substr(12)).value_or(0);
    } else if (line.starts_with("author ")) {
      authors[commit].name = text::utf8_lossy(line.substr(7));
    }
  }
  return out;
}

std::vector<ReflogEntry> parse_reflog(std::string_view text) {
  std::vector<ReflogEntry> out;
  std::uint64_t index = 0;
  for (std::string_view rec : text::nul_fields(text)) {
    const std::uint64_t n = index++;
    const auto f = text::splitn(rec, kUnit, 4);
    if (f.size() < 4) continue;
    ReflogEntry e;
    e.hash = std::string(f[0]);
    // "ref@{time}": the ref part stays, the braces get the entry's number.
    std::string_view selector = f[1];
    const std::size_t at = selector.rfind("@{");
    std::string_view ref = selector;
    if (at != std::string_view::npos && selector.ends_with('}')) {
      ref = selector.substr(0, at);
      // The 3 stands for "@{" and "}": in "HEAD@{1704164645}" at is 4 and the size 17, which
      // leaves the 10 digits.
      e.time = text::parse_i64(selector.substr(at + 2, selector.size() - at - 3)).value_or(0);
    }
    e.selector = std::string(ref) + "@{" + std::to_string(n) + "}";
    e.message = text::utf8_lossy(f[2]);
    e.name = text::utf8_lossy(f[3]);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<StashEntry> parse_stash_list(std::string_view text) {
  std::vector<StashEntry> out;
  std::uint64_t index = 0;
  for (std::string_view rec : text::nul_fields(text)) {
    // Counted before the skip below, so the index stays the n of git's stash@{n}; counting
    // accepted records alone would make later entries name the wrong stash.
    const std::uint64_t n = index++;
    const auto f = text::splitn(rec, kUnit, 4);
    if (f.size() < 4) continue;
    StashEntry s;
    s.index = n;
    s.hash = std::string(f[0]);
    s.date = std::string(f[2]);
    s.message = text::utf8_lossy(f[3]);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<IndexEntry> parse_index_entries(std::string_view text) {
  std::vector<IndexEntry> out;
  for (std::string_view rec : text::nul_fields(text)) {
    // The path follows the first tab and may hold tabs and blanks of its own.
    const std::size_t tab = rec.find('\t');
    if (tab == std::string_view::npos) continue;
    const auto f = text::split(rec.substr(0, tab), " ");
    if (f.size() != 3) continue;
    const auto stage = text::parse_u32(f[2]);
    // An unreadable stage drops the record instead of becoming 0, because stage 0 means a merged
    // path.
    if (!stage || f[0].empty() || f[1].empty()) continue;
    out.push_back({std::string(f[0]), std::string(f[1]), *stage, std::string(rec.substr(tab + 1))});
  }
  return out;
}

std::vector<TreeEntry> parse_tree_entries(std::string_view text) {
  std::vector<TreeEntry> out;
  for (std::string_view rec : text::nul_fields(text)) {
    const std::size_t tab = rec.find('\t');
    if (tab == std::string_view::npos) continue;
    const auto f = text::split(rec.substr(0, tab), " ");
    if (f.size() != 3 || f[0].empty() || f[2].empty()) continue;
    // The type in f[1] is not kept; the mode still tells a gitlink from a file.
    out.push_back({std::string(f[0]), std::string(f[2]), std::string(rec.substr(tab + 1))});
  }
  return out;
}

bool reports_missing_identity(std::string_view stderr_text) {
  // git's own wording (runs are in the C locale): the banner it prints before giving up,
  // and the fatal line of each way an identity can be missing.
  static constexpr std::string_view kPhrases[] = {
      "please tell me who you are",
      "unable to auto-detect email address",
      "no email was given and auto-detection is disabled",
      "no name was given and auto-detection is disabled",
      "empty ident name",
  };
  // The phrases are compared with lowered text, so a new one must be written in lower case or it
  // will not match.
  const std::string lowered = text::lower_for_match(stderr_text);
  for (std::string_view phrase : kPhrases) {
    if (text::contains(lowered, phrase)) return true;
  }
  return false;
}

}  // namespace korvane::cli_parse

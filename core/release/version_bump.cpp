#include "core/release/version_bump.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/json_input.hpp"
#include "core/base/text.hpp"
#include "core/branches/gitflow.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/git/process.hpp"
#include "core/release/project_members.hpp"
#include "core/release/project_version.hpp"
#include "core/release/release_flow.hpp"
#include "core/worktree/worktree_status.hpp"

namespace korvane::release {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// --- JSON text: where the top-level members' values are --------------------------------
// Only ever run on text the JSON parser accepted, so the scan can trust the grammar.

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_json_space(s[i])) ++i;
  return i;
}

// `i` on the opening quote; the index after the closing one.
std::size_t skip_string(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

// `i` on the first byte of a value; the index after its last.
std::size_t skip_value(std::string_view s, std::size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return skip_string(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        i = skip_string(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < s.size() && !is_json_space(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
  return i;
}

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The values of the members named `key` of the object whose "{" is at `open`.
std::vector<Span> member_values_at(std::string_view s, std::size_t open, std::string_view key) {
  std::vector<Span> out;
  if (open >= s.size() || s[open] != '{') return out;
  std::size_t i = skip_space(s, open + 1);
  while (i < s.size() && s[i] == '"') {
    const std::size_t key_end = skip_string(s, i);
    const json name = json::parse(s.substr(i, key_end - i), nullptr, false);
    i = skip_space(s, key_end);
    if (i >= s.size() || s[i] != ':') break;
    const std::size_t value_begin = skip_space(s, i + 1);
    const std::size_t value_end = skip_value(s, value_begin);
    if (name.is_string() && name.get_ref<const std::string&>() == key) {
      out.push_back({value_begin, value_end});
    }
    i = skip_space(s, value_end);
    if (i >= s.size() || s[i] != ',') break;
    i = skip_space(s, i + 1);
  }
  return out;
}

// The values of the top-level members named `key` of the object in `s`.
std::vector<Span> member_values(std::string_view s, std::string_view key) {
  std::size_t i = 0;
  if (s.starts_with("\xEF\xBB\xBF")) i = 3;
  return member_values_at(s, skip_space(s, i), key);
}

// `text` with every span replaced by `with`; the spans do not overlap.
std::string replace_spans(std::string_view text, std::vector<Span> spans, std::string_view with) {
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin > b.begin; });
  std::string out(text);
  for (const Span& span : spans) out.replace(span.begin, span.end - span.begin, with);
  return out;
}

// --- Line-based formats: where the version text is -------------------------------------
// The scans only propose a place; set_source_version keeps a result only when the text
// there is what detection read and the new text reads back as the new version, so a scan
// fooled by an unusual layout refuses instead of changing the wrong bytes.

// Calls `line(begin, end)` for each line of `text`, `end` before its "\n" and a "\r"
// before that; stops when it answers false.
template <class OnLine>
void each_line(std::string_view text, OnLine&& line) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    if (!line(start, end)) return;
    start = next;
  }
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// Offset of `part` inside `whole`, which it views.
std::size_t offset_in(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

// The name of a TOML key that starts at `i`: bare, or in one kind of quotes without
// escapes; `i` ends after it. None for anything else.
std::optional<std::string_view> toml_key(std::string_view s, std::size_t& i) {
  if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
    const std::size_t close = s.find(s[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view name = s.substr(i + 1, close - i - 1);
    if (name.find('\\') != std::string_view::npos) return std::nullopt;
    i = close + 1;
    return name;
  }
  const std::size_t begin = i;
  const auto bare = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  };
  while (i < s.size() && bare(s[i])) ++i;
  if (i == begin) return std::nullopt;
  return s.substr(begin, i - begin);
}

// Whether the trimmed line `t` is the header of the table `path` ("[tool.poetry]",
// "[ tool . 'poetry' ]  # comment"); an array of tables never is.
bool is_toml_header(std::string_view t, const std::vector<std::string_view>& path) {
  if (!t.starts_with("[") || t.starts_with("[[")) return false;
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos) return false;
  const std::string_view inner = t.substr(1, close - 1);
  std::size_t i = 0;
  for (std::size_t part = 0; part < path.size(); ++part) {
    i = skip_blanks(inner, i);
    const auto name = toml_key(inner, i);
    if (!name || *name != path[part]) return false;
    i = skip_blanks(inner, i);
    if (part + 1 < path.size()) {
      if (i >= inner.size() || inner[i] != '.') return false;
      ++i;
    }
  }
  return i == inner.size();
}

// The contents of the one-line string value of `key = "…"` (or '…') on the line
// [begin, end), followed by nothing but blanks and a comment; escapes are not read.
std::optional<Span> toml_string_value(std::string_view text, std::size_t begin, std::size_t end,
                                      std::string_view key) {
  const std::string_view line = text.substr(0, end);
  std::size_t i = skip_blanks(line, begin);
  const auto name = toml_key(line, i);
  if (!name || *name != key) return std::nullopt;
  i = skip_blanks(line, i);
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  i = skip_blanks(line, i + 1);
  if (i >= line.size() || (line[i] != '"' && line[i] != '\'')) return std::nullopt;
  const char quote = line[i];
  if (line.substr(i).starts_with(std::string(3, quote))) return std::nullopt;
  const std::size_t close = line.find(quote, i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const Span value{i + 1, close};
  const std::string_view inner = line.substr(value.begin, close - value.begin);
  if (quote == '"' && inner.find('\\') != std::string_view::npos) return std::nullopt;
  const std::size_t after = skip_blanks(line, close + 1);
  if (after < line.size() && line[after] != '#') return std::nullopt;
  return value;
}

// The first one-line string `key = "…"` of the TOML table `path`.
std::optional<Span> toml_table_value(std::string_view text,
                                     const std::vector<std::string_view>& path,
                                     std::string_view key) {
  bool inside = false;
  std::optional<Span> found;
  each_line(text, [&](std::size_t begin, std::size_t end) {
    const std::string_view t = text::trim(text.substr(begin, end - begin));
    if (t.starts_with("[")) {
      inside = is_toml_header(t, path);
      return true;
    }
    if (!inside || t.empty() || t.starts_with("#")) return true;
    found = toml_string_value(text, begin, end, key);
    return !found;
  });
  return found;
}

std::optional<Span> toml_table_version(std::string_view text,
                                       const std::vector<std::string_view>& path) {
  return toml_table_value(text, path, "version");
}

// setup.cfg, the way detection reads it: the first line of [metadata] that starts with
// "version", the text between its first "=" and the next, trimmed and unquoted.
std::optional<Span> setup_cfg_version_span(std::string_view text) {
  bool metadata = false;
  std::optional<Span> found;
  each_line(text, [&](std::size_t begin, std::size_t end) {
    const std::string_view t = text::trim(text.substr(begin, end - begin));
    if (t.empty()) return true;
    if (t.starts_with("[")) {
      metadata = t == "[metadata]";
      return true;
    }
    if (!metadata || !t.starts_with("version")) return true;
    const std::size_t eq = t.find('=');
    if (eq != std::string_view::npos) {
      std::string_view v = t.substr(eq + 1);
      v = text::trim(v.substr(0, v.find('=')));
      while (v.starts_with('"')) v.remove_prefix(1);
      while (v.ends_with('"')) v.remove_suffix(1);
      while (v.starts_with('\'')) v.remove_prefix(1);
      while (v.ends_with('\'')) v.remove_suffix(1);
      const std::size_t at = offset_in(text, v);
      found = Span{at, at + v.size()};
    }
    return false;
  });
  return found;
}

// pubspec.yaml: the value of a top-level `version:` line, plain or quoted, up to its
// "+build" number.
std::optional<Span> pubspec_version_span(std::string_view text) {
  std::optional<Span> found;
  each_line(text, [&](std::size_t begin, std::size_t end) {
    const std::string_view line = text.substr(0, end);
    std::size_t i = begin;
    if (i >= end || line[i] == ' ' || line[i] == '\t' || line[i] == '#') return true;
    const bool quoted_key = line[i] == '"' || line[i] == '\'';
    const std::string_view rest = line.substr(i + (quoted_key ? 1 : 0));
    if (!rest.starts_with("version")) return true;
    i += (quoted_key ? 1 : 0) + 7;
    if (quoted_key) {
      if (i >= end || line[i] != line[begin]) return true;
      ++i;
    }
    i = skip_blanks(line, i);
    if (i >= end || line[i] != ':') return true;
    const std::size_t colon = i;
    i = skip_blanks(line, i + 1);
    if (i == colon + 1 && i < end) return true;  // "version:x" is no key
    Span value{i, end};
    if (i < end && (line[i] == '"' || line[i] == '\'')) {
      const std::size_t close = line.find(line[i], i + 1);
      if (close == std::string_view::npos) return false;
      value = {i + 1, close};
    } else {
      const std::size_t comment = line.find(" #", i);
      if (comment != std::string_view::npos) value.end = comment;
      value.end = i + text::trim_end(line.substr(i, value.end - i)).size();
    }
    const std::size_t plus = line.substr(0, value.end).find('+', value.begin);
    if (plus != std::string_view::npos) value.end = plus;
    found = value;
    return false;
  });
  return found;
}

// VERSION, version.txt: the whole text trimmed, after a leading "v".
std::optional<Span> plain_version_span(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty()) return std::nullopt;
  std::size_t at = offset_in(text, t);
  const std::size_t end = at + t.size();
  if (t.starts_with('v')) ++at;
  return Span{at, end};
}

std::string replaced(std::string_view text, Span span, std::string_view version) {
  std::string out(text.substr(0, span.begin));
  out += version;
  out += text.substr(span.end);
  return out;
}

// --- Writing only inside the repository ----------------------------------------------

std::string os_text(int err) { return process::os_error_text(err); }

class RepoFiles {
 public:
  explicit RepoFiles(const fs::path& repo) {
    std::error_code ec;
    fs::path real = fs::canonical(repo, ec);
    if (!ec) root_ = std::move(real);
  }

  // Why `file` must not be written: it resolves (through links) to a place
  // outside the repository, or where it leads cannot be resolved. Nothing for a
  // file that does not exist yet. The text is the cause alone; the caller names
  // the file.
  std::optional<ServiceError> refusal(const fs::path& file) const {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
    const fs::path real = fs::canonical(file, ec);
    if (ec) return ServiceError::file(ec.value(), os_text(ec.value()));
    if (!root_) return ServiceError("the repository's location cannot be resolved");
    const fs::path rel = real.lexically_relative(*root_);
    if (rel.empty() || rel == "." || *rel.begin() == "..") {
      return ServiceError("it leads outside the repository");
    }
    return std::nullopt;
  }

  // Replaces the file the path leads to (a link inside the repository stays a link) through
  // a temporary file and a rename, keeping its permission bits.
  std::optional<ServiceError> write(const fs::path& file, std::string_view bytes) const {
    if (auto refused = refusal(file)) return refused;
    std::error_code ec;
    const fs::path real = fs::canonical(file, ec);
    if (ec) return ServiceError::file(ec.value(), os_text(ec.value()));
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) {
      const int err = errno;
      return ServiceError::file(err, os_text(err));
    }
    auto written = fs_atomic::replace_file(real, bytes, st.st_mode & 07777);
    if (!written) return ServiceError::file(written.error(), os_text(written.error()));
    return std::nullopt;
  }

 private:
  std::optional<fs::path> root_;
};

Expected<std::string, ServiceError> read_file(const fs::path& file, const std::string& shown) {
  auto bytes = fs_atomic::read_file(file);
  if (!bytes) {
    return unexpected(ServiceError::file(
        bytes.error(), "Failed to read " + shown + ": " + os_text(bytes.error())));
  }
  return std::move(*bytes);
}

Expected<void, ServiceError> write_file(const RepoFiles& files, const fs::path& file,
                                        std::string_view bytes, const std::string& shown) {
  if (auto failed = files.write(file, bytes)) {
    return unexpected(std::move(*failed).prefixed("Failed to write " + shown + ": "));
  }
  return {};
}

// The file's new text made from `text`, its bytes now; none for a text that is not a JSON
// object, which holds nothing of ours to set.
Expected<std::optional<std::string>, ServiceError> json_edit(std::string_view text,
                                                             const std::string& shown,
                                                             std::string_view version) {
  if (auto parsed = json_input::parse(text); !parsed) {
    return unexpected(ServiceError::parse("Invalid JSON in " + shown + ": " + parsed.error()));
  }
  auto updated = set_json_version(text, version);
  if (!updated) {
    return unexpected(std::move(updated).error().prefixed("Failed to serialize " + shown + ": "));
  }
  return std::move(*updated);
}

Expected<std::string, ServiceError> cargo_edit(std::string_view text, const std::string& shown,
                                               std::string_view version) {
  auto updated = set_cargo_version(text, version);
  if (!updated) return unexpected(ServiceError("Could not find version field in " + shown));
  return std::move(*updated);
}

Expected<void, ServiceError> rewrite_json(const RepoFiles& files, const fs::path& file,
                                          std::string_view version) {
  const std::string shown = file.string();
  auto text = read_file(file, shown);
  if (!text) return unexpected(std::move(text).error());
  auto updated = json_edit(*text, shown, version);
  if (!updated) return unexpected(std::move(updated).error());
  if (!*updated) return {};
  return write_file(files, file, **updated, shown);
}

Expected<void, ServiceError> rewrite_cargo(const RepoFiles& files, const fs::path& file,
                                           std::string_view version) {
  const std::string shown = file.string();
  auto text = read_file(file, shown);
  if (!text) return unexpected(std::move(text).error());
  auto updated = cargo_edit(*text, shown, version);
  if (!updated) return unexpected(std::move(updated).error());
  return write_file(files, file, *updated, shown);
}

Expected<void, ServiceError> check_writable(const RepoFiles& files, const fs::path& file,
                                            const std::string& shown) {
  if (auto refused = files.refusal(file)) {
    return unexpected(std::move(*refused).prefixed("Failed to write " + shown + ": "));
  }
  return {};
}

// --- What the bump will write --------------------------------------------------------

struct Edit {
  fs::path file;
  std::string listed;  // as files_modified reports it
  std::string shown;   // as a failure names it
  std::string before;  // the bytes it holds now, put back when the bump fails
  // None: listed among the release's files but left as it is (a lock file that holds no
  // version of ours).
  std::optional<std::string> after;
};

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// Every file's new text, read and made without writing anything: whatever would make the
// bump fail on a file fails here. No package tool runs: npm and cargo would run programs the
// repository names (npm's version scripts, a toolchain rust-toolchain.toml points at), and
// each rewrites the whole manifest in its own layout.
Expected<std::vector<Edit>, ServiceError> plan_bump(const fs::path& repo, const RepoFiles& files,
                                                    std::string_view version) {
  std::vector<Edit> edits;
  std::vector<std::string> crates;  // the packages whose Cargo.toml gets the new version

  using Added = Expected<void, ServiceError>;
  const auto add_json = [&](const fs::path& file, std::string listed) -> Added {
    const std::string shown = file.string();
    if (auto ok = check_writable(files, file, shown); !ok) return ok;
    auto text = read_file(file, shown);
    if (!text) return unexpected(std::move(text).error());
    auto updated = json_edit(*text, shown, version);
    if (!updated) return unexpected(std::move(updated).error());
    if (*updated) {
      edits.push_back({file, std::move(listed), shown, std::move(*text), std::move(**updated)});
    }
    return {};
  };
  const auto add_cargo = [&](const fs::path& file, std::string listed) -> Added {
    const std::string shown = file.string();
    if (auto ok = check_writable(files, file, shown); !ok) return ok;
    auto text = read_file(file, shown);
    if (!text) return unexpected(std::move(text).error());
    auto updated = cargo_edit(*text, shown, version);
    if (!updated) return unexpected(std::move(updated).error());
    if (const auto name = toml_table_value(*text, {"package"}, "name")) {
      crates.emplace_back(std::string_view(*text).substr(name->begin, name->end - name->begin));
    }
    edits.push_back({file, std::move(listed), shown, std::move(*text), std::move(*updated)});
    return {};
  };
  // A lock file that cannot be read or holds no version of ours is left as it was.
  const auto lock_text = [&](const fs::path& file) -> std::optional<std::string> {
    auto bytes = fs_atomic::read_file(file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };

  // The root manifest, and npm's lock file beside it, which records the root's version twice.
  if (present(repo / "package.json") && pkg_has_version(repo)) {
    if (auto added = add_json(repo / "package.json", "package.json"); !added) {
      return unexpected(added.error());
    }
    const fs::path lock = repo / "package-lock.json";
    if (present(lock)) {
      if (auto ok = check_writable(files, lock, lock.string()); !ok) return unexpected(ok.error());
      Edit edit{lock, "package-lock.json", lock.string(), {}, std::nullopt};
      if (auto text = lock_text(lock)) {
        edit.after = set_npm_lock_version(*text, version);
        edit.before = std::move(*text);
      }
      edits.push_back(std::move(edit));
    }
    const fs::path pnpm = repo / "pnpm-lock.yaml";
    if (present(pnpm)) edits.push_back({pnpm, "pnpm-lock.yaml", pnpm.string(), {}, std::nullopt});
  }

  for (const ProjectDir& d : collect_scan_dirs(repo)) {
    if (d.relative.empty()) continue;
    const std::string prefix = d.relative + "/";
    Added added;
    if (present(d.dir / "package.json") && pkg_has_version(d.dir)) {
      added = add_json(d.dir / "package.json", prefix + "package.json");
    }
    if (added && present(d.dir / "composer.json") && composer_has_version(d.dir)) {
      added = add_json(d.dir / "composer.json", prefix + "composer.json");
    }
    if (added && present(d.dir / "Cargo.toml") && cargo_toml_has_version(d.dir / "Cargo.toml")) {
      added = add_cargo(d.dir / "Cargo.toml", prefix + "Cargo.toml");
    }
    if (!added) return unexpected(added.error());
  }
  Added added;
  if (present(repo / "Cargo.toml") && cargo_toml_has_version(repo / "Cargo.toml")) {
    added = add_cargo(repo / "Cargo.toml", "Cargo.toml");
  }
  if (added && present(repo / "composer.json") && composer_has_version(repo)) {
    added = add_json(repo / "composer.json", "composer.json");
  }
  if (!added) return unexpected(added.error());

  // A source detection reads a version from would otherwise keep the old one, and the
  // release be tagged on a tree that contradicts its tag.
  for (const std::string_view name : kInPlaceVersionSources) {
    const fs::path file = repo / name;
    auto bytes = fs_atomic::read_file(file);
    if (!bytes) continue;  // detection cannot read it either
    const auto current = source_version(name, *bytes);
    if (!current || !is_valid_semver(*current)) continue;
    if (auto ok = check_writable(files, file, file.string()); !ok) return unexpected(ok.error());
    auto updated = set_source_version(name, *bytes, version);
    if (!updated)
      return unexpected(ServiceError("Could not find version field in " + file.string()));
    edits.push_back(
        {file, std::string(name), file.string(), std::move(*bytes), std::move(*updated)});
  }

  // The lock records each package of the workspace with its version; one it cannot follow
  // is left as it is, as a failed refresh would have left it.
  const fs::path cargo_lock = repo / "Cargo.lock";
  if (!crates.empty() && present(cargo_lock) && !files.refusal(cargo_lock)) {
    if (auto text = lock_text(cargo_lock)) {
      if (auto updated = set_cargo_lock_versions(*text, crates, version)) {
        edits.push_back({cargo_lock, "Cargo.lock", cargo_lock.string(), std::move(*text),
                         std::move(*updated)});
      }
    }
  }

  const std::string shell_name(kShellConfigName);
  const std::string shell_path = std::string(kShellConfigDir) + "/" + shell_name;
  if (present(repo / shell_path)) {
    auto text = read_file(repo / shell_path, shell_name);
    if (!text) return unexpected(std::move(text).error());
    // A configuration file that is not a JSON object is not ours to repair.
    if (json_input::accept(*text)) {
      auto updated = set_json_version(*text, version);
      if (!updated) {
        return unexpected(
            std::move(updated).error().prefixed("Failed to serialize " + shell_name + ": "));
      }
      if (*updated) {
        if (auto ok = check_writable(files, repo / shell_path, shell_name); !ok) {
          return unexpected(ok.error());
        }
        edits.push_back(
            {repo / shell_path, shell_path, shell_name, std::move(*text), std::move(**updated)});
      }
    }
  }
  return edits;
}

// The bump answers in git's error type. Its own refusals are none of git's refusals,
// whatever words a version or a path holds.
GitError failure(std::string message) {
  return GitError::described(GitErrorKind::Other, std::move(message));
}
// A file's failure keeps its text and the kind it was given where it happened.
GitError failure(ServiceError error) {
  const GitErrorKind kind = error.kind == ServiceErrorKind::Permission
                                ? GitErrorKind::PermissionDenied
                                : GitErrorKind::Other;
  return GitError::described(kind, std::move(error.message));
}

// --- Undoing a bump that failed half-way ---------------------------------------------

// Where HEAD was before the bump.
struct Start {
  std::string branch;  // without "refs/heads/"; empty when detached
  std::string commit;  // empty on a branch without commits
};

std::optional<Start> starting_point(const std::string& repo) {
  Start start;
  if (auto ref = git::output(repo, git::Command{"symbolic-ref"}.flag("--quiet").arg("HEAD"))) {
    const std::string_view name = text::trim(*ref);
    if (!name.starts_with("refs/heads/")) return std::nullopt;
    start.branch = std::string(name.substr(std::string_view("refs/heads/").size()));
  }
  if (auto head = git::output(repo, git::Command{"rev-parse"}
                                        .flags({"--verify", "--quiet"})
                                        .end_of_options()
                                        .arg("HEAD^{commit}"))) {
    start.commit = std::string(text::trim(*head));
  }
  if (start.branch.empty() && start.commit.empty()) return std::nullopt;
  return start;
}

// What the bump has done so far, so that a failure after the release branch was made ends
// where the bump started: the files as they were, the branch it made gone, HEAD back.
class Progress {
 public:
  Progress(std::string repo, const RepoFiles& files, Start start, std::string release_branch,
           std::string version)
      : repo_(std::move(repo)),
        files_(files),
        start_(std::move(start)),
        branch_(std::move(release_branch)),
        version_(std::move(version)) {}

  void branch_made() {
    made_ = true;
    if (auto at = git::output(repo_, git::Command{"rev-parse"}
                                         .flags({"--verify", "--quiet"})
                                         .end_of_options()
                                         .arg("refs/heads/" + branch_))) {
      branch_commit_ = std::string(text::trim(*at));
    }
  }
  void wrote(const Edit& edit) { written_.push_back(&edit); }

  // `cause` with what the undoing did, or what it could not undo, after it.
  GitError fail(const GitError& cause) {
    std::string message = cause.message();
    if (!made_) return cause;
    message += "\n" + undo();
    return GitError::described(cause.kind(), std::move(message));
  }

 private:
  std::string undo() {
    std::vector<std::string> kept;  // files still holding the new version
    std::string why;
    for (auto it = written_.rbegin(); it != written_.rend(); ++it) {
      const Edit& edit = **it;
      if (auto failed = files_.write(edit.file, edit.before)) {
        if (why.empty()) why = "Failed to write " + edit.shown + ": " + failed->message;
        if (std::find(kept.begin(), kept.end(), edit.listed) == kept.end()) {
          kept.push_back(edit.listed);
        }
      }
    }
    // The changed files belong with the release branch: HEAD stays there with them.
    if (!kept.empty()) return left_behind(why, true, kept);

    if (auto back = go_back(); !back) return left_behind(back.error().message(), true, {});
    if (!branch_commit_.empty()) {
      auto removed = git::run(repo_, git::Command{"update-ref"}
                                         .flag("-d")
                                         .arg("refs/heads/" + branch_)
                                         .arg(branch_commit_));
      if (!removed) return left_behind(removed.error().message(), false, {});
    }
    std::string done = "The bump was rolled back: the branch " + branch_ + " was removed, " +
                       where_started();
    if (!written_.empty()) done += ", and the files it had changed are as they were";
    return done + ".";
  }

  GitResult<git::Output> go_back() {
    if (start_.branch.empty()) {
      return git::run(repo_, git::Command{"checkout"}.flag("--detach").arg(start_.commit));
    }
    if (start_.commit.empty()) {
      // A branch without commits is only a name HEAD holds.
      return git::run(repo_,
                      git::Command{"symbolic-ref"}.arg("HEAD").arg("refs/heads/" + start_.branch));
    }
    return git::run(repo_, git::Command{"checkout"}.arg(start_.branch).paths({}));
  }

  std::string where_started() const {
    if (start_.branch.empty()) return "HEAD is back at " + start_.commit.substr(0, 7);
    return start_.branch + " is checked out again";
  }

  std::string left_behind(const std::string& why, bool on_branch,
                          const std::vector<std::string>& kept) const {
    std::string out = "Rolling the bump back failed: " + why + "\nLeft behind: the branch " +
                      branch_ + (on_branch ? ", still checked out" : "");
    if (!on_branch) out += " (" + where_started() + ")";
    if (!kept.empty()) {
      out += "; files that still hold " + version_ + ":";
      for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? ", " : " ") + kept[i];
    }
    return out + ".";
  }

  std::string repo_;
  const RepoFiles& files_;
  Start start_;
  std::string branch_;
  std::string version_;
  bool made_ = false;
  std::string branch_commit_;  // empty when the branch has no commit to point at
  std::vector<const Edit*> written_;
};

}  // namespace

Expected<std::optional<std::string>, ServiceError> set_json_version(std::string_view text,
                                                                    std::string_view version) {
  const std::string value = json(std::string(version)).dump();
  const std::vector<Span> spans = member_values(text, "version");
  if (!spans.empty()) {
    std::string out(text);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
      out.replace(it->begin, it->end - it->begin, value);
    }
    return std::optional<std::string>(std::move(out));
  }
  if (json_input::nested_deeper_than(text)) return std::optional<std::string>();
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::optional<std::string>();
  doc["version"] = std::string(version);
  try {
    return std::optional<std::string>(doc.dump(2) + "\n");
  } catch (const nlohmann::json::exception& e) {
    // Text the dump cannot write (bytes that are not UTF-8) is a file that is
    // not its format.
    return unexpected(ServiceError::parse(e.what()));
  }
}

std::optional<std::string> set_cargo_version(std::string_view text, std::string_view version) {
  bool package = false;
  std::optional<std::string> out;
  each_line(text, [&](std::size_t start, std::size_t end) {
    const std::string_view t = text::trim(text.substr(start, end - start));
    if (t.starts_with("[")) {
      std::string_view header = text::trim(t.substr(0, t.find('#')));
      package = !header.starts_with("[[") && header.ends_with("]") &&
                text::trim(header.substr(1, header.size() - 2)) == "package";
      return true;
    }
    if (!package) return true;
    const std::size_t eq = t.find('=');
    const std::string_view key = text::trim(t.substr(0, eq));
    const bool version_key =
        key == "version" ||
        (key.starts_with("version") && text::trim(key.substr(7)).starts_with("."));
    if (eq == std::string_view::npos || !version_key) return true;
    if (const auto value = toml_string_value(text, start, end, "version")) {
      out = replaced(text, *value, version);
    } else {
      // An inherited or escaped version has no text of its own to replace.
      std::string whole(text.substr(0, start));
      whole += "version = \"";
      whole += version;
      whole += "\"";
      whole += text.substr(end);
      out = std::move(whole);
    }
    return false;
  });
  return out;
}

std::optional<std::string> set_source_version(std::string_view source, std::string_view text,
                                              std::string_view version) {
  const std::optional<std::string> before = source_version(source, text);
  if (!before) return std::nullopt;
  std::vector<std::optional<Span>> places;
  if (source == "pyproject.toml") {
    // Detection reads [project] first; whichever it read is the one that reads back.
    places = {toml_table_version(text, {"project"}), toml_table_version(text, {"tool", "poetry"})};
  } else if (source == "setup.cfg") {
    places = {setup_cfg_version_span(text)};
  } else if (source == "pubspec.yaml") {
    places = {pubspec_version_span(text)};
  } else if (source == "VERSION" || source == "version.txt") {
    places = {plain_version_span(text)};
  }
  for (const std::optional<Span>& place : places) {
    if (!place || text.substr(place->begin, place->end - place->begin) != *before) continue;
    std::string out = replaced(text, *place, version);
    if (source_version(source, out) == version) return out;
  }
  return std::nullopt;
}

std::optional<std::string> set_npm_lock_version(std::string_view text, std::string_view version) {
  // The scan trusts the grammar, so it only ever sees text the parser accepted.
  if (!json_input::accept(text)) return std::nullopt;
  std::vector<Span> spans = member_values(text, "version");
  std::size_t at = 0;
  if (text.starts_with("\xEF\xBB\xBF")) at = 3;
  for (const Span& packages : member_values_at(text, skip_space(text, at), "packages")) {
    for (const Span& root : member_values_at(text, packages.begin, "")) {
      for (const Span& v : member_values_at(text, root.begin, "version")) spans.push_back(v);
    }
  }
  if (spans.empty()) return std::nullopt;
  return replace_spans(text, std::move(spans), json(std::string(version)).dump());
}

std::optional<std::string> set_cargo_lock_versions(std::string_view text,
                                                   const std::vector<std::string>& crates,
                                                   std::string_view version) {
  struct Entry {
    std::optional<Span> name;
    std::optional<Span> version;
    bool source = false;  // from a registry or a git repository, not the workspace
  };
  std::vector<Entry> entries;
  bool package = false;
  each_line(text, [&](std::size_t begin, std::size_t end) {
    const std::string_view t = text::trim(text.substr(begin, end - begin));
    if (t.starts_with("[")) {
      package = t == "[[package]]";
      if (package) entries.emplace_back();
      return true;
    }
    if (!package) return true;
    Entry& entry = entries.back();
    if (const auto name = toml_string_value(text, begin, end, "name")) {
      entry.name = name;
    } else if (const auto v = toml_string_value(text, begin, end, "version")) {
      if (!entry.version) entry.version = v;
    } else {
      std::size_t i = skip_blanks(text.substr(0, end), begin);
      const auto key = toml_key(text.substr(0, end), i);
      if (key && *key == "source") entry.source = true;
    }
    return true;
  });

  const auto view = [&](const Span& s) { return text.substr(s.begin, s.end - s.begin); };
  std::vector<Span> spans;
  std::vector<std::string> references;  // "name version" as dependency lists write them
  for (const Entry& entry : entries) {
    if (entry.source || !entry.name || !entry.version) continue;
    const std::string_view name = view(*entry.name);
    if (std::find(crates.begin(), crates.end(), name) == crates.end()) continue;
    spans.push_back(*entry.version);
    references.push_back("\"" + std::string(name) + " " + std::string(view(*entry.version)) + "\"");
  }
  // A dependency list names a package with its version only when two versions of it are
  // locked; with its source after the version when that is not the workspace.
  for (const std::string& reference : references) {
    const std::size_t name_length = reference.find(' ');
    for (std::size_t at = text.find(reference); at != std::string_view::npos;
         at = text.find(reference, at + 1)) {
      spans.push_back({at + name_length + 1, at + reference.size() - 1});
    }
  }
  if (spans.empty()) return std::nullopt;
  return replace_spans(text, std::move(spans), version);
}

Expected<void, ServiceError> update_json_version(const fs::path& repo, const fs::path& file,
                                                 std::string_view version) {
  return rewrite_json(RepoFiles(repo), file, version);
}

Expected<void, ServiceError> update_cargo_toml_version(const fs::path& repo, const fs::path& file,
                                                       std::string_view version) {
  return rewrite_cargo(RepoFiles(repo), file, version);
}

GitResult<BumpResult> bump_version(const fs::path& repo, std::string_view bump_type) {
  const DetectedVersion current = detect_current_version(repo);
  const auto parts = semver_parts(current.version);
  const auto next = parts ? next_versions(*parts) : std::nullopt;
  if (!next) return unexpected(failure("Unsupported semver version: " + current.version));
  std::string new_version;
  if (bump_type == "patch") {
    new_version = next->patch;
  } else if (bump_type == "minor") {
    new_version = next->minor;
  } else if (bump_type == "major") {
    new_version = next->major;
  } else {
    return unexpected(failure("Invalid bump type: " + std::string(bump_type)));
  }

  const std::string repo_text = repo.string();
  // A merge, rebase or the like would carry its half-done state onto the release branch.
  auto op = worktree_status::operation_in_progress(repo_text);
  if (!op) return unexpected(std::move(op).error());
  if (*op) {
    return unexpected(GitError::described(
        GitErrorKind::InProgress,
        **op + " in progress \xE2\x80\x94 resolve or abort it before bumping the version"));
  }

  const gitflow::GitflowConfig flow = gitflow::detect_gitflow_inner(repo_text, std::nullopt);
  const std::string release_branch =
      (flow.detected ? flow.prefixes.release : std::string("release/")) + new_version;
  if (auto bad = git::check_branch_name(release_branch)) return unexpected(failure(*bad));

  // Every file that would stop the bump does so now, before there is a branch to clean up.
  const RepoFiles files(repo);
  if (auto planned = plan_bump(repo, files, new_version); !planned) {
    return unexpected(failure(std::move(planned).error()));
  }
  // Where a failure will have to come back to.
  std::optional<Start> start = starting_point(repo_text);
  if (!start) {
    return unexpected(failure("Cannot tell which branch or commit HEAD is on, so a failed bump "
                              "could not return to it"));
  }

  // One step: the branch is made from develop and checked out, or nothing moves. Checking
  // out develop first would leave HEAD there when the release branch already exists.
  git::Command create{"checkout"};
  create.flag("-b").arg(release_branch);
  if (flow.detected) {
    const std::string develop = flow.develop_branch.empty() ? "develop" : flow.develop_branch;
    if (auto bad = git::check_branch_name(develop)) return unexpected(failure(*bad));
    auto found = git::output(repo_text, git::Command{"rev-parse"}
                                            .flags({"--verify", "--quiet"})
                                            .end_of_options()
                                            .arg("refs/heads/" + develop));
    if (!found) return unexpected(GitError::branch_not_found(develop));
    create.arg("refs/heads/" + develop);
  }
  if (auto made = git::output(repo_text, create); !made) return unexpected(made.error());
  Progress progress(repo_text, files, std::move(*start), release_branch, new_version);
  progress.branch_made();

  // Made again from what the checkout left: with HEAD elsewhere than develop, the files
  // are develop's now, and they are the ones the release carries.
  auto plan = plan_bump(repo, files, new_version);
  if (!plan) return unexpected(progress.fail(failure(std::move(plan).error())));

  BumpResult result;
  result.previous_version = current.version;
  result.new_version = new_version;
  result.release_branch = release_branch;
  for (const Edit& edit : *plan) {
    if (edit.after) {
      if (auto done = write_file(files, edit.file, *edit.after, edit.shown); !done) {
        return unexpected(progress.fail(failure(std::move(done).error())));
      }
      progress.wrote(edit);
    }
    result.files_modified.push_back(edit.listed);
  }
  return result;
}

}  // namespace korvane::release

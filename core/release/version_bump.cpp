#include "core/release/version_bump.hpp"

#include <sys/stat.h>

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

// The values of the top-level members named `key` of the object in `s`.
std::vector<Span> member_values(std::string_view s, std::string_view key) {
  std::vector<Span> out;
  std::size_t i = 0;
  if (s.starts_with("\xEF\xBB\xBF")) i = 3;
  i = skip_space(s, i);
  if (i >= s.size() || s[i] != '{') return out;
  i = skip_space(s, i + 1);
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

// The first `version = "…"` of the TOML table `path`.
std::optional<Span> toml_table_version(std::string_view text,
                                       const std::vector<std::string_view>& path) {
  bool inside = false;
  std::optional<Span> found;
  each_line(text, [&](std::size_t begin, std::size_t end) {
    const std::string_view t = text::trim(text.substr(begin, end - begin));
    if (t.starts_with("[")) {
      inside = is_toml_header(t, path);
      return true;
    }
    if (!inside || t.empty() || t.starts_with("#")) return true;
    found = toml_string_value(text, begin, end, "version");
    return !found;
  });
  return found;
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

// The file's text with its version set; none for a text that is not a JSON object, which
// holds nothing of ours to set.
Expected<std::optional<std::string>, ServiceError> json_edit(const fs::path& file,
                                                             std::string_view version) {
  const std::string shown = file.string();
  auto text = read_file(file, shown);
  if (!text) return unexpected(std::move(text).error());
  if (auto parsed = json_input::parse(*text); !parsed) {
    return unexpected(ServiceError::parse("Invalid JSON in " + shown + ": " + parsed.error()));
  }
  auto updated = set_json_version(*text, version);
  if (!updated) {
    return unexpected(std::move(updated).error().prefixed("Failed to serialize " + shown + ": "));
  }
  return std::move(*updated);
}

Expected<std::string, ServiceError> cargo_edit(const fs::path& file, std::string_view version) {
  const std::string shown = file.string();
  auto text = read_file(file, shown);
  if (!text) return unexpected(std::move(text).error());
  auto updated = set_cargo_version(*text, version);
  if (!updated) return unexpected(ServiceError("Could not find version field in " + shown));
  return std::move(*updated);
}

Expected<void, ServiceError> rewrite_json(const RepoFiles& files, const fs::path& file,
                                          std::string_view version) {
  auto updated = json_edit(file, version);
  if (!updated) return unexpected(std::move(updated).error());
  if (!*updated) return {};
  return write_file(files, file, **updated, file.string());
}

Expected<void, ServiceError> rewrite_cargo(const RepoFiles& files, const fs::path& file,
                                           std::string_view version) {
  auto updated = cargo_edit(file, version);
  if (!updated) return unexpected(std::move(updated).error());
  return write_file(files, file, *updated, file.string());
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
  std::string bytes;
};

struct BumpPlan {
  bool npm = false;  // the root package.json, and its lock file, go through npm
  std::vector<Edit> edits;  // written in this order, before the lock refresh
  std::optional<Edit> shell;  // written after it
};

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

// Every file's new text, read and made without writing anything: whatever would make the
// bump fail on a file fails here.
Expected<BumpPlan, ServiceError> plan_bump(const fs::path& repo, const RepoFiles& files,
                                           std::string_view version) {
  BumpPlan plan;
  if (present(repo / "package.json") && pkg_has_version(repo)) {
    for (const char* name : {"package.json", "package-lock.json"}) {
      const fs::path file = repo / name;
      if (auto ok = check_writable(files, file, file.string()); !ok) return unexpected(ok.error());
    }
    plan.npm = true;
  }

  using Added = Expected<void, ServiceError>;
  const auto add_json = [&](const fs::path& file, std::string listed) -> Added {
    if (auto ok = check_writable(files, file, file.string()); !ok) return ok;
    auto updated = json_edit(file, version);
    if (!updated) return unexpected(std::move(updated).error());
    if (*updated) {
      plan.edits.push_back({file, std::move(listed), file.string(), std::move(**updated)});
    }
    return {};
  };
  const auto add_cargo = [&](const fs::path& file, std::string listed) -> Added {
    if (auto ok = check_writable(files, file, file.string()); !ok) return ok;
    auto updated = cargo_edit(file, version);
    if (!updated) return unexpected(std::move(updated).error());
    plan.edits.push_back({file, std::move(listed), file.string(), std::move(*updated)});
    return {};
  };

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
    plan.edits.push_back({file, std::string(name), file.string(), std::move(*updated)});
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
        plan.shell = Edit{repo / shell_path, shell_path, shell_name, std::move(**updated)};
      }
    }
  }
  return plan;
}

// --- The package tools ---------------------------------------------------------------

// What a tool printed about its failure: standard error, else standard output, trimmed.
std::string tool_failure(const std::string& program, const process::Output& out) {
  std::string_view said = text::trim(out.err);
  if (said.empty()) said = text::trim(out.out);
  if (!said.empty()) return text::utf8_lossy(said);
  if (out.term_signal != 0) return program + " was ended by signal " + std::to_string(out.term_signal);
  return program + " failed with exit status " + std::to_string(out.exit_code);
}

process::Spec tool_spec(const fs::path& repo, const std::string& tool_path, std::string program,
                        std::vector<std::string> args) {
  process::Spec spec;
  spec.program = std::move(program);
  spec.args = std::move(args);
  spec.cwd = repo.string();
  spec.env = {{"PATH", tool_path}};
  return spec;
}

// The bump answers in git's error type. Its own refusals and a package tool's failure are
// none of git's refusals, whatever words a version, a path or the tool's output holds.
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

Expected<void, ServiceError> update_json_version(const fs::path& repo, const fs::path& file,
                                                 std::string_view version) {
  return rewrite_json(RepoFiles(repo), file, version);
}

Expected<void, ServiceError> update_cargo_toml_version(const fs::path& repo, const fs::path& file,
                                                       std::string_view version) {
  return rewrite_cargo(RepoFiles(repo), file, version);
}

GitResult<BumpResult> bump_version(const fs::path& repo, std::string_view bump_type) {
  return bump_version(repo, bump_type, git::enriched_path());
}

GitResult<BumpResult> bump_version(const fs::path& repo, std::string_view bump_type,
                                   const std::string& tool_path) {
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
  const gitflow::GitflowConfig flow = gitflow::detect_gitflow_inner(repo_text, std::nullopt);
  const std::string release_branch =
      (flow.detected ? flow.prefixes.release : std::string("release/")) + new_version;
  if (auto bad = git::check_branch_name(release_branch)) return unexpected(failure(*bad));

  // Every file that would stop the bump does so now, before there is a branch to clean up.
  const RepoFiles files(repo);
  if (auto planned = plan_bump(repo, files, new_version); !planned) {
    return unexpected(failure(std::move(planned).error()));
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

  // Made again from what the checkout left: with HEAD elsewhere than develop, the files
  // are develop's now, and they are the ones the release carries.
  auto plan = plan_bump(repo, files, new_version);
  if (!plan) return unexpected(failure(std::move(plan).error()));

  BumpResult result;
  result.previous_version = current.version;
  result.new_version = new_version;
  result.release_branch = release_branch;
  std::vector<std::string>& listed = result.files_modified;

  // The root manifest goes through npm, which also brings its lock file along. It gets the
  // computed version, so every file ends with the same one.
  if (plan->npm) {
    auto ran = process::run(tool_spec(
        repo, tool_path, "npm",
        {"version", new_version, "--no-git-tag-version", "--allow-same-version"}));
    if (!ran) return unexpected(failure("Failed to run command: " + ran.error().os_text));
    if (!ran->success()) return unexpected(failure(tool_failure("npm", *ran)));
    listed.push_back("package.json");
    for (const char* lock : {"package-lock.json", "pnpm-lock.yaml"}) {
      if (present(repo / lock)) listed.push_back(lock);
    }
  }

  for (const Edit& edit : plan->edits) {
    if (auto done = write_file(files, edit.file, edit.bytes, edit.shown); !done) {
      return unexpected(failure(std::move(done).error()));
    }
    listed.push_back(edit.listed);
  }

  // A lock file that cannot be refreshed is left as it is; the release goes on.
  if (present(repo / "Cargo.lock") && !files.refusal(repo / "Cargo.lock")) {
    auto ran = process::run(tool_spec(repo, tool_path, "cargo", {"update", "--workspace"}));
    if (ran && ran->success()) listed.push_back("Cargo.lock");
  }

  if (plan->shell) {
    const Edit& edit = *plan->shell;
    if (auto done = write_file(files, edit.file, edit.bytes, edit.shown); !done) {
      return unexpected(failure(std::move(done).error()));
    }
    listed.push_back(edit.listed);
  }
  return result;
}

}  // namespace korvane::release

#include "core/release/version_bump.hpp"

#include <sys/stat.h>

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

// --- Writing only inside the repository ----------------------------------------------

std::string os_text(int err) { return process::os_error_text(err); }

class RepoFiles {
 public:
  explicit RepoFiles(const fs::path& repo) {
    std::error_code ec;
    fs::path real = fs::canonical(repo, ec);
    if (!ec) root_ = std::move(real);
  }

  // Why `file` must not be written: it resolves (through links) to a place outside the
  // repository. Nothing for a file that does not exist yet.
  std::optional<std::string> refusal(const fs::path& file) const {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
    const fs::path real = fs::canonical(file, ec);
    if (ec) return os_text(ec.value());
    if (!root_) return std::string("the repository's location cannot be resolved");
    const fs::path rel = real.lexically_relative(*root_);
    if (rel.empty() || rel == "." || *rel.begin() == "..") {
      return std::string("it leads outside the repository");
    }
    return std::nullopt;
  }

  // Replaces the file the path leads to (a link inside the repository stays a link) through
  // a temporary file and a rename, keeping its permission bits.
  std::optional<std::string> write(const fs::path& file, std::string_view bytes) const {
    if (auto refused = refusal(file)) return refused;
    std::error_code ec;
    const fs::path real = fs::canonical(file, ec);
    if (ec) return os_text(ec.value());
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0) return os_text(errno);
    auto written = fs_atomic::replace_file(real, bytes, st.st_mode & 07777);
    if (!written) return os_text(written.error());
    return std::nullopt;
  }

 private:
  std::optional<fs::path> root_;
};

Expected<std::string, std::string> read_file(const fs::path& file, const std::string& shown) {
  auto bytes = fs_atomic::read_file(file);
  if (!bytes) return unexpected("Failed to read " + shown + ": " + os_text(bytes.error()));
  return std::move(*bytes);
}

Expected<void, std::string> write_file(const RepoFiles& files, const fs::path& file,
                                       std::string_view bytes, const std::string& shown) {
  if (auto failed = files.write(file, bytes)) {
    return unexpected("Failed to write " + shown + ": " + *failed);
  }
  return {};
}

Expected<void, std::string> rewrite_json(const RepoFiles& files, const fs::path& file,
                                         std::string_view version) {
  const std::string shown = file.string();
  auto text = read_file(file, shown);
  if (!text) return unexpected(std::move(text).error());
  if (auto parsed = json_input::parse(*text); !parsed) {
    return unexpected("Invalid JSON in " + shown + ": " + parsed.error());
  }
  auto updated = set_json_version(*text, version);
  if (!updated) return unexpected("Failed to serialize " + shown + ": " + updated.error());
  // Not an object: nothing of ours to set, and nothing to change.
  if (!*updated) return {};
  return write_file(files, file, **updated, shown);
}

Expected<void, std::string> rewrite_cargo(const RepoFiles& files, const fs::path& file,
                                          std::string_view version) {
  const std::string shown = file.string();
  auto text = read_file(file, shown);
  if (!text) return unexpected(std::move(text).error());
  auto updated = set_cargo_version(*text, version);
  if (!updated) return unexpected("Could not find version field in " + shown);
  return write_file(files, file, *updated, shown);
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

GitError failure(std::string message) { return GitError::from_message(std::move(message)); }

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

}  // namespace

Expected<std::optional<std::string>, std::string> set_json_version(std::string_view text,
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
    return unexpected(std::string(e.what()));
  }
}

std::optional<std::string> set_cargo_version(std::string_view text, std::string_view version) {
  bool package = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    if (end > start && text[end - 1] == '\r') --end;
    const std::string_view line = text.substr(start, end - start);
    const std::string_view t = text::trim(line);
    if (t.starts_with("[")) {
      std::string_view header = text::trim(t.substr(0, t.find('#')));
      package = !header.starts_with("[[") && header.ends_with("]") &&
                text::trim(header.substr(1, header.size() - 2)) == "package";
    } else if (package) {
      const std::size_t eq = t.find('=');
      const std::string_view key = text::trim(t.substr(0, eq));
      const bool version_key =
          key == "version" ||
          (key.starts_with("version") && text::trim(key.substr(7)).starts_with("."));
      if (eq != std::string_view::npos && version_key) {
        std::string out(text.substr(0, start));
        out += "version = \"";
        out += version;
        out += "\"";
        out += text.substr(end);
        return out;
      }
    }
    start = next;
  }
  return std::nullopt;
}

Expected<void, std::string> update_json_version(const fs::path& repo, const fs::path& file,
                                                std::string_view version) {
  return rewrite_json(RepoFiles(repo), file, version);
}

Expected<void, std::string> update_cargo_toml_version(const fs::path& repo, const fs::path& file,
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

  const RepoFiles files(repo);
  BumpResult result;
  result.previous_version = current.version;
  result.new_version = new_version;
  result.release_branch = release_branch;
  std::vector<std::string>& listed = result.files_modified;

  // The root manifest goes through npm, which also brings its lock file along. It gets the
  // computed version, so every file ends with the same one.
  if (present(repo / "package.json") && pkg_has_version(repo)) {
    for (const char* name : {"package.json", "package-lock.json"}) {
      if (auto refused = files.refusal(repo / name)) {
        return unexpected(failure("Failed to write " + (repo / name).string() + ": " + *refused));
      }
    }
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

  for (const ProjectDir& d : collect_scan_dirs(repo)) {
    if (d.relative.empty()) continue;
    if (present(d.dir / "package.json") && pkg_has_version(d.dir)) {
      if (auto done = rewrite_json(files, d.dir / "package.json", new_version); !done) {
        return unexpected(failure(std::move(done).error()));
      }
      listed.push_back(d.relative + "/package.json");
    }
    if (present(d.dir / "composer.json") && composer_has_version(d.dir)) {
      if (auto done = rewrite_json(files, d.dir / "composer.json", new_version); !done) {
        return unexpected(failure(std::move(done).error()));
      }
      listed.push_back(d.relative + "/composer.json");
    }
    if (present(d.dir / "Cargo.toml") && cargo_toml_has_version(d.dir / "Cargo.toml")) {
      if (auto done = rewrite_cargo(files, d.dir / "Cargo.toml", new_version); !done) {
        return unexpected(failure(std::move(done).error()));
      }
      listed.push_back(d.relative + "/Cargo.toml");
    }
  }

  if (present(repo / "Cargo.toml") && cargo_toml_has_version(repo / "Cargo.toml")) {
    if (auto done = rewrite_cargo(files, repo / "Cargo.toml", new_version); !done) {
      return unexpected(failure(std::move(done).error()));
    }
    listed.push_back("Cargo.toml");
  }
  if (present(repo / "composer.json") && composer_has_version(repo)) {
    if (auto done = rewrite_json(files, repo / "composer.json", new_version); !done) {
      return unexpected(failure(std::move(done).error()));
    }
    listed.push_back("composer.json");
  }

  // A lock file that cannot be refreshed is left as it is; the release goes on.
  if (present(repo / "Cargo.lock") && !files.refusal(repo / "Cargo.lock")) {
    auto ran = process::run(tool_spec(repo, tool_path, "cargo", {"update", "--workspace"}));
    if (ran && ran->success()) listed.push_back("Cargo.lock");
  }

  const std::string shell_name(kShellConfigName);
  const std::string shell_path = std::string(kShellConfigDir) + "/" + shell_name;
  if (present(repo / shell_path)) {
    auto text = read_file(repo / shell_path, shell_name);
    if (!text) return unexpected(failure(std::move(text).error()));
    // A configuration file that is not a JSON object is not ours to repair.
    if (json_input::accept(*text)) {
      auto updated = set_json_version(*text, new_version);
      if (!updated) {
        return unexpected(failure("Failed to serialize " + shell_name + ": " + updated.error()));
      }
      if (*updated) {
        if (auto done = write_file(files, repo / shell_path, **updated, shell_name); !done) {
          return unexpected(failure(std::move(done).error()));
        }
        listed.push_back(shell_path);
      }
    }
  }
  return result;
}

}  // namespace korvane::release

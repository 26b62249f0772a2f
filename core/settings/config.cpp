/*
 * Merges layered JSON settings for a repository and writes single values back to the file of their
 * scope. Reads lay the global settings, global credentials, repository settings and repository
 * credentials over built-in defaults, in that order; settings are not cached, so each getter reads
 * the files again. Writers choose the target by scope and by whether the key is a credential, then
 * hand a small edit to one locked read-modify-replace routine. Reading is forgiving and writing is
 * strict: a broken file is an empty layer to a reader, but makes a writer fail. Listings mask
 * credentials, while the getters return them in full.
 */
#include "core/settings/config.hpp"
#include "core/settings/config_listing.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "core/base/atomic_file.hpp"
#include "core/base/home.hpp"
#include "core/base/json_input.hpp"
#include "core/base/siphash.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/work_tree.hpp"

namespace korvane::config {

namespace fs = std::filesystem;

namespace {

// The per-key writers refuse a name that is not listed here, and config_detailed reports the keys
// in this order. The size is spelled out: a count left too high would add an empty name at the
// end, one too low does not compile.
constexpr std::array<std::string_view, 28> kKnownKeys = {
    "protectedBranches",       "defaultRemote",        "prBaseBranch",
    "autoFetchInterval",       "anthropicModel",       "anthropicMergeModel",
    "anthropicApiKey",         "githubAccessToken",    "bitbucketToken",
    "buildCommand",            "testCommand",          "defaultCloneDirectory",
    "preferredCloneProtocol",  "commitSystemPrompt",   "prSystemPrompt",
    "releaseSystemPrompt",     "gitflowMode",          "gitflowDevelopBranch",
    "gitflowProductionBranch", "gitflowFeaturePrefix", "gitflowHotfixPrefix",
    "gitflowBugfixPrefix",     "gitflowReleasePrefix", "gitflowSupportPrefix",
    "lfsSuggestThreshold",     "lfsCommitGuardEnabled", "lfsCustomExtensions",
    "showStashesInGraph",
};
// Membership sends a value to the credentials file instead of the settings file and masks it in
// listings. A new secret has to be added both here and to kKnownKeys.
constexpr std::array<std::string_view, 3> kCredentialKeys = {"anthropicApiKey",
                                                             "githubAccessToken", "bitbucketToken"};
// Decides which keys add_to_array and remove_from_array accept; write_config_value does not
// compare a value's shape with it.
constexpr std::array<std::string_view, 3> kArrayKeys = {"protectedBranches", "buildCommand",
                                                        "testCommand"};

constexpr const char* kRepoConfigName = ".korvanerc";
constexpr const char* kRepoCredentialsName = ".korvane.env";
constexpr std::string_view kBullets = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

constexpr mode_t kDataDirMode = 0700;
constexpr mode_t kCredentialsFileMode = 0600;
constexpr mode_t kFileMode = 0644;

template <std::size_t N>
bool contains_key(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (const auto k : keys) {
    if (k == key) return true;
  }
  return false;
}

// ENOENT, for example, reads "No such file or directory (os error 2)".
std::string os_error(int err) {
  return std::error_code(err, std::system_category()).message() + " (os error " +
         std::to_string(err) + ")";
}

std::string path_text(const fs::path& p) { return text::utf8_lossy(p.native()); }

ServiceError unknown_key(std::string_view key) {
  return ServiceError("Unknown config key: " + std::string(key));
}

// Without a home directory there is no global scope: reads skip its two layers and global writes
// fail.
std::optional<fs::path> data_dir() {
  if (auto home = home_dir()) return *home / ".korvane";
  return std::nullopt;
}

// A path's components as a component-wise comparison sees them: repeated and trailing
// separators vanish, and so does "." anywhere but at the start of a relative path.
struct Components {
  bool absolute = false;
  // Views into the string given to components_of, which must outlive them.
  std::vector<std::string_view> parts;
};

// "/home//u/./x/" gives an absolute path with the parts home, u and x. ".." is kept as an ordinary
// part and not resolved, and an empty path gives no parts.
Components components_of(std::string_view p) {
  Components c;
  c.absolute = !p.empty() && p.front() == '/';
  std::size_t start = 0;
  bool first = true;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view part = p.substr(start, end - start);
    // Only a "." that opens a relative path survives: "./a/./b" gives ".", "a", "b", while "/./a"
    // gives just "a".
    if (!part.empty() && !(part == "." && !(first && !c.absolute))) c.parts.push_back(part);
    first = false;
    if (end == p.size()) break;
    start = end + 1;
  }
  return c;
}

using fs_atomic::read_file;

bool is_json_whitespace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The parser's explanation without the text it stopped at: in a credentials file that
// text can be a secret.
std::string describe_parse_failure(std::string s) {
  // Both markers are phrases the JSON library puts in front of quoted input; everything from the
  // marker to the end of the message is cut off.
  for (const std::string_view marker : {"; last read: '", " parsing '"}) {
    if (const auto p = s.find(marker); p != std::string::npos) s.erase(p);
  }
  return s;
}

// ---- Repository files ----------------------------------------------------------------

bool is_repo_config_file(const fs::path& path) {
  // The global files are named korvanerc and credentials, without the leading dot, so the name
  // alone tells the scopes apart.
  return path.filename() == kRepoConfigName || path.filename() == kRepoCredentialsName;
}

// The top of the work tree that holds the directory `physical_dir` (links resolved), links
// resolved too; none in a bare repository, inside a git directory or outside a repository.
// Found tops are remembered per directory: every configuration read asks.
std::optional<fs::path> work_tree_top(const fs::path& physical_dir) {
  // Never destroyed: pool threads may still read settings while static destructors run.
  static auto* mu = new std::mutex();
  // Only successful lookups are stored, so a directory that becomes a repository later is still
  // found. An entry stays for the life of the process.
  static auto* known = new std::map<fs::path, fs::path>();
  {
    std::lock_guard lock(*mu);
    if (const auto it = known->find(physical_dir); it != known->end()) return it->second;
  }
  auto top = work_tree::top(physical_dir.native());
  if (!top) return std::nullopt;
  std::error_code ec;
  const fs::path real = fs::canonical(fs::path(*top), ec);
  if (ec) return std::nullopt;
  // The lock is not held during the lookup above. Two threads may work out the same directory at
  // once; emplace keeps the first entry.
  std::lock_guard lock(*mu);
  known->emplace(physical_dir, real);
  return real;
}

// A repository's settings or credentials file comes with the repository, so the repository
// decides what sits at that name: a link to a tracked file (or to one outside the work
// tree) would have a credential written into it, and its content read as settings. Only a
// regular file (or none yet) directly in a directory of the work tree is used. The path to
// read and write, its directory resolved and its own name never followed; or why not.
Expected<fs::path, std::string> checked_repo_file(const fs::path& path) {
  struct stat st {};
  // lstat looks at the name itself, so a link shows up as a link. When it fails the check moves
  // on, which is how a file that does not exist yet is accepted.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return unexpected(std::string("it is a symbolic link"));
    if (S_ISDIR(st.st_mode)) return unexpected(std::string("it is a directory"));
    if (!S_ISREG(st.st_mode)) return unexpected(std::string("it is not a regular file"));
  }
  std::error_code ec;
  // A bare file name has an empty parent and means the current directory. canonical needs the
  // directory to exist, so a missing one is refused here.
  const fs::path dir =
      fs::canonical(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
  if (ec) return unexpected("its directory cannot be resolved (" + os_error(ec.value()) + ")");
  const auto top = work_tree_top(dir);
  // With the top at /w/repo, the directory /w/repo gives "." and /w/repo/sub gives "sub", both
  // accepted; /w/other gives "../other" and is refused for its first part. Having no work tree
  // leaves the path empty, which is refused by the same test.
  const fs::path inside = top ? dir.lexically_relative(*top) : fs::path();
  if (inside.empty() || *inside.begin() == "..") {
    return unexpected(std::string("it lies outside the repository's work tree"));
  }
  return dir / path.filename();
}

// A repository file's object for a read; a file refused above reads as empty, like one
// that does not parse.
Json read_repo_object(const fs::path& path) {
  const auto checked = checked_repo_file(path);
  if (!checked) return Json::object();
  // The file could have been swapped for a link since the check. Not following it makes that read
  // fail, and the layer is empty.
  auto content = read_file(*checked, /*no_follow=*/true);
  if (!content) return Json::object();
  Json parsed = json_input::parse_or_discarded(*content);
  if (parsed.is_object()) return parsed;
  return Json::object();
}

// ---- Writing -------------------------------------------------------------------------

// Concurrent read-modify-writes of one file, from this process or another sharing the home
// directory, run one after the other instead of losing each other's updates.
fs_atomic::StateFileLock& file_mutex(const fs::path& real_path) {
  return fs_atomic::StateFileLock::of(real_path);
}

// The file the bytes finally land in: symbolic links are followed (a global settings file
// linked from elsewhere stays a link), and two spellings of one path share one lock.
fs::path resolve_for_write(const fs::path& path) {
  std::error_code ec;
  // The existing part of the path is resolved and the rest appended, so a file not yet created has
  // a stable name to lock. On failure the path is only made absolute and normalised, and if that
  // fails too it is used as given.
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) real = fs::absolute(path, ec).lexically_normal();
  return ec ? path : real;
}

// mkdir -p; the per-user data directory is created owner-only, everything else with the
// default mode.
int create_dirs(const fs::path& dir) {
  if (dir.empty()) return 0;
  struct stat st {};
  // The result is 0 or an errno value. Something other than a directory at this name is reported
  // as EEXIST.
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : EEXIST;
  const fs::path parent = dir.parent_path();
  // Parents are made first. The root is its own parent, so the comparison keeps the recursion from
  // repeating itself there.
  if (!parent.empty() && parent != dir) {
    if (const int err = create_dirs(parent)) return err;
  }
  const auto data = data_dir();
  // Normalised texts are compared and links are not resolved, so only the data directory's own
  // spelling gets the narrow mode; directories above and below it get the default.
  const bool owner_only = data && dir.lexically_normal() == data->lexically_normal();
  if (::mkdir(dir.c_str(), owner_only ? kDataDirMode : 0777) == 0) return 0;
  const int err = errno;
  // Another process may have made the directory since the stat above, which serves just as well.
  if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return err;
}

// Replaces `real` with `bytes` atomically; readers see the old or the new content, never a
// part, and a credential is never readable by others, not even while it is being written.
Result<void> replace_file(const fs::path& shown, const fs::path& real, std::string_view bytes,
                          mode_t mode) {
  // The bytes go to the resolved path, while the message names the path the caller knows.
  if (auto written = fs_atomic::replace_file(real, bytes, mode); !written) {
    return unexpected(ServiceError::file(
        written.error(), "Failed to write " + path_text(shown) + ": " + os_error(written.error())));
  }
  return {};
}

// The current object of a file about to be rewritten. Unlike read_json_object this refuses
// content it cannot understand: rewriting it would throw the user's settings away.
Result<Json> read_for_update(const fs::path& shown, const fs::path& real, bool no_follow) {
  auto content = read_file(real, no_follow);
  if (!content) {
    // A file that does not exist yet starts as an empty object, so the first write creates it.
    if (content.error() == ENOENT || content.error() == ENOTDIR) return Json::object();
    return unexpected(ServiceError::file(content.error(),
                                         "Cannot update " + path_text(shown) +
                                             ": the file cannot be read (" +
                                             os_error(content.error()) + "); fix or remove it first"));
  }
  if (is_json_whitespace(*content)) return Json::object();
  auto parsed = json_input::parse(*content);
  if (!parsed) {
    return unexpected(ServiceError::parse("Cannot update " + path_text(shown) +
                                          ": the file is not valid JSON (" +
                                          describe_parse_failure(std::move(parsed).error()) +
                                          "); fix or remove it first"));
  }
  // A document such as [] or 3 is valid JSON but has no keys to set, and going on would discard
  // it.
  if (!parsed->is_object()) {
    return unexpected(ServiceError::parse(
        "Cannot update " + path_text(shown) +
        ": the file does not hold a JSON object; fix or remove it first"));
  }
  return std::move(*parsed);
}

// Both sides are resolved first, so a link or another spelling of the same file still compares
// equal.
bool same_file_path(const fs::path& a, const fs::path& b) {
  return resolve_for_write(a) == resolve_for_write(b);
}

bool is_repo_credentials_file(const fs::path& path) {
  return path.filename() == kRepoCredentialsName;
}

// The answer decides whether update_json_file asks for mode 0600 or 0644, so the global file has
// to be recognised under other spellings too.
bool is_credentials_file(const fs::path& path) {
  if (is_repo_credentials_file(path)) return true;
  const auto global = global_credentials_path();
  return global && same_file_path(path, *global);
}

// Keeps a repository's credentials file out of every commit, "stage all" included, by
// listing it in the repository's own exclude file (never shared, never committed).
Result<void> exclude_credentials_file(const fs::path& repo_dir) {
  const std::string dir = repo_dir.empty() ? std::string(".") : repo_dir.native();
  // Outside a repository there is no commit to keep the file out of.
  if (!git::is_git_repo(dir)) return {};
  // Git is asked for the location because it is not always .git/info/exclude: in a linked work
  // tree .git is a file and the exclude file belongs to the main repository.
  auto where = git::output(dir, git::Command{"rev-parse"}.flag("--git-path").arg("info/exclude"));
  if (!where) {
    return unexpected(ServiceError::git("Failed to find the exclude file of " +
                                        text::utf8_lossy(dir) + ": " + where.error().message()));
  }
  fs::path exclude{std::string(text::trim(*where))};
  // Git may answer relative to the directory it ran in, for example ".git/info/exclude", which
  // would otherwise be taken from this process's working directory.
  if (exclude.is_relative()) exclude = fs::path(dir) / exclude;
  const fs::path real = resolve_for_write(exclude);

  std::lock_guard lock(file_mutex(real));
  std::string content;
  mode_t mode = kFileMode;
  if (auto existing = read_file(real)) {
    content = std::move(*existing);
    struct stat st {};
    // An existing exclude file keeps its permissions; the mask strips the file-type bits that
    // st_mode also carries.
    if (::stat(real.c_str(), &st) == 0) mode = st.st_mode & 07777;
  } else if (existing.error() != ENOENT) {
    // A missing exclude file is fine and is created below. Any other error ends the whole update,
    // so no credential is stored while its file is not excluded.
    return unexpected(ServiceError::file(
        existing.error(), "Failed to read " + path_text(exclude) + ": " + os_error(existing.error())));
  }
  for (const auto line : text::lines(content)) {
    // Trailing blanks do not matter, so ".korvane.env  " counts as listed. On a line of blanks
    // find_last_not_of gives npos, npos + 1 wraps to 0, and the empty text does not match.
    if (line.substr(0, line.find_last_not_of(" \t") + 1) == kRepoCredentialsName) return {};
  }
  // Without this an unfinished last line would swallow the entry: "*.log" would become
  // "*.log.korvane.env".
  if (!content.empty() && content.back() != '\n') content += '\n';
  content += kRepoCredentialsName;
  content += '\n';
  if (const int err = create_dirs(real.parent_path())) {
    return unexpected(ServiceError::file(
        err, "Failed to create " + path_text(exclude.parent_path()) + ": " + os_error(err)));
  }
  return replace_file(exclude, real, content, mode);
}

// One locked read-modify-write of a settings file.
Result<void> update_json_file(const fs::path& path, const std::function<void(Json&)>& change) {
  // A refused repository file is refused before anything is written, the exclude file
  // included. From here on its name is never followed: the read refuses a link that
  // appeared since, and the replacement puts a file in the link's place.
  const bool repo_file = is_repo_config_file(path);
  fs::path real;
  if (repo_file) {
    auto checked = checked_repo_file(path);
    if (!checked) {
      return unexpected(
          ServiceError("Refusing to write " + path_text(path) + ": " + checked.error()));
    }
    real = std::move(*checked);
  } else {
    real = resolve_for_write(path);
  }
  const bool credentials = is_credentials_file(path);
  if (is_repo_credentials_file(path)) {
    // The exclude entry must be in place before the credential is written. This call has released
    // its own lock on return, so the two file locks are not held together.
    if (auto r = exclude_credentials_file(path.parent_path()); !r) return r;
  }
  std::lock_guard lock(file_mutex(real));
  // Read under the lock, so the edit applies to the latest content and not to a copy another
  // writer has since replaced.
  auto object = read_for_update(path, real, repo_file);
  if (!object) return unexpected(std::move(object).error());
  // Edits the object in memory only; a failure in the steps up to the replacement leaves the
  // settings file as it was.
  change(*object);

  if (const int err = create_dirs(real.parent_path())) {
    return unexpected(ServiceError::file(
        err, "Failed to create " + path_text(path.parent_path()) + ": " + os_error(err)));
  }
  std::string text;
  // Dumping throws on strings that are not valid UTF-8, which a caller's value may contain.
  // Nothing has been written to the settings file yet.
  try {
    text = object->dump(2);
  } catch (const Json::exception& e) {
    return unexpected(ServiceError(std::string("Failed to serialize JSON: ") + e.what()));
  }
  text += '\n';
  return replace_file(path, real, text, credentials ? kCredentialsFileMode : kFileMode);
}

// ---- Reading -------------------------------------------------------------------------

struct Sourced {
  Json value;
  std::string label;
};

std::map<std::string, Sourced> values_with_sources(std::string_view repo_path) {
  std::map<std::string, Sourced> out;
  for (const auto& layer : config_layers(repo_path)) {
    for (const auto& [key, value] : layer.object().items()) {
      // A later layer takes over value and label together, so each key ends up with the source
      // that won. The map also sorts the listing by key.
      out.insert_or_assign(key, Sourced{value, layer.label()});
    }
  }
  return out;
}

// The environment variable a key falls back to when no file sets it, or null.
const char* environment_fallback(std::string_view key) {
  // config_detailed picks up a name added here by itself, but a getter has to call env_text for
  // it, as github_token does.
  if (key == "githubAccessToken") return "GITHUB_TOKEN";
  if (key == "anthropicApiKey") return "ANTHROPIC_API_KEY";
  return nullptr;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset. So does one that is not valid UTF-8, because its value can
  // end up in JSON.
  if (!v || !*v || !text::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

Json masked_if_credential(std::string_view key, const Json& value) {
  if (is_credential_key(key) && value.is_string()) {
    return mask_secret(value.get_ref<const std::string&>());
  }
  return value;
}

Result<std::string> checked_array_target(std::string_view repo_path, std::string_view key,
                                         bool global) {
  // The key is checked before the target, so a wrong key is reported as such even outside a
  // repository.
  if (!is_known_key(key)) return unexpected(unknown_key(key));
  if (!is_array_key(key)) return unexpected(ServiceError(std::string(key) + " is not an array key"));
  auto target = target_path(repo_path, key, global);
  if (!target) return unexpected(std::move(target).error());
  // The raw bytes are returned, since the callers open the file with them; path_text could change
  // a name that is not valid UTF-8.
  return target->native();
}

}  // namespace

// ---- Keys and paths ------------------------------------------------------------------

const std::vector<std::string_view>& known_keys() {
  static const std::vector<std::string_view> keys(kKnownKeys.begin(), kKnownKeys.end());
  return keys;
}

bool is_known_key(std::string_view key) { return contains_key(kKnownKeys, key); }
bool is_credential_key(std::string_view key) { return contains_key(kCredentialKeys, key); }
bool is_array_key(std::string_view key) { return contains_key(kArrayKeys, key); }

std::optional<fs::path> global_config_path() {
  if (auto dir = data_dir()) return *dir / "korvanerc";
  return std::nullopt;
}

std::optional<fs::path> global_credentials_path() {
  if (auto dir = data_dir()) return *dir / "credentials";
  return std::nullopt;
}

// Whole components are compared: with the home /home/u, /home/u/.korvane/credentials becomes
// ~/.korvane/credentials, while /home/user/x stays as it is. The home directory itself gives "~/".
std::string with_tilde(const fs::path& path) {
  const auto home = home_dir();
  if (!home) return path_text(path);
  const Components p = components_of(path.native());
  const Components h = components_of(home->native());
  // A relative path cannot match an absolute home, and one with fewer parts cannot lie inside it.
  // The size test also keeps the loop below within p.parts.
  if (p.absolute != h.absolute || p.parts.size() < h.parts.size()) return path_text(path);
  for (std::size_t i = 0; i < h.parts.size(); ++i) {
    if (p.parts[i] != h.parts[i]) return path_text(path);
  }
  std::string rest;
  for (std::size_t i = h.parts.size(); i < p.parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += p.parts[i];
  }
  return "~/" + text::utf8_lossy(rest);
}

Json default_config_object() {
  // protected_branches and default_remote repeat these values for the case that a file overrides
  // them with something empty or of the wrong type, so the three places must stay in step.
  return Json{{"defaultRemote", "origin"},
              {"protectedBranches", Json::array({"main", "master", "develop"})}};
}

// ---- Layers --------------------------------------------------------------------------

ConfigLayer::ConfigLayer(std::string label, Json object)
    : label_(std::move(label)), object_(std::make_unique<Json>(std::move(object))) {}
// Destroying the unique_ptr needs the complete Json type, which this file includes.
ConfigLayer::~ConfigLayer() = default;
ConfigLayer::ConfigLayer(const ConfigLayer& other)
    : label_(other.label_), object_(std::make_unique<Json>(*other.object_)) {}
// A unique_ptr cannot be copied, so the object itself is duplicated; two layers do not share one,
// and changing a copy leaves the source alone.
ConfigLayer& ConfigLayer::operator=(const ConfigLayer& other) {
  if (this != &other) {
    label_ = other.label_;
    object_ = std::make_unique<Json>(*other.object_);
  }
  return *this;
}
// Moving takes the pointer and leaves the source without an object. Such a layer can be destroyed
// or assigned to, but copying it would dereference null.
ConfigLayer::ConfigLayer(ConfigLayer&&) noexcept = default;
ConfigLayer& ConfigLayer::operator=(ConfigLayer&&) noexcept = default;

Json read_json_object(const fs::path& path) {
  // For the global files; repository files go through read_repo_object, which first checks what
  // sits at the name.
  auto content = read_file(path);
  if (!content) return Json::object();
  // Reading is forgiving by design: a broken file, or one nested too deeply to use, is an
  // empty layer.
  Json parsed = json_input::parse_or_discarded(*content);
  if (parsed.is_object()) return parsed;
  return Json::object();
}

// The order of insertion is the precedence, lowest first: merging lets later layers overwrite
// earlier ones, and read_config_value searches from the back. Moving a line here changes which
// file wins.
std::vector<ConfigLayer> config_layers(std::string_view repo_path) {
  std::vector<ConfigLayer> layers;
  layers.emplace_back("default", default_config_object());
  for (const auto& path : {global_config_path(), global_credentials_path()}) {
    // A missing or broken global file still adds a layer, an empty one under its label.
    if (path) layers.emplace_back(with_tilde(*path), read_json_object(*path));
  }
  for (const char* name : {kRepoConfigName, kRepoCredentialsName}) {
    // Outside a repository these two layers are left out altogether, whatever files with these
    // names the folder holds.
    if (!git::is_git_repo(repo_path)) continue;
    const fs::path path = fs::path(repo_path) / name;
    layers.emplace_back(path_text(path), read_repo_object(path));
  }
  return layers;
}

Json merged_config_map(std::string_view repo_path) {
  Json merged = Json::object();
  for (const auto& layer : config_layers(repo_path)) {
    // Whole values are replaced and arrays are not joined: a repository's ["release"] for
    // protectedBranches hides the global list completely. An explicit null replaces a lower value
    // too.
    for (const auto& [key, value] : layer.object().items()) merged[key] = value;
  }
  return merged;
}

Result<void> write_json_object(const fs::path& path, const Json& object) {
  // All keys are replaced, yet the old content must still parse as an object, or the write is
  // refused.
  return update_json_file(path, [&](Json& current) { current = object; });
}

// ---- Getters -------------------------------------------------------------------------

std::optional<std::string> config_string(std::string_view repo_path, std::string_view key) {
  const Json merged = merged_config_map(repo_path);
  const auto it = merged.find(key);
  // The layer is picked before the type is looked at. A number or an empty string in the
  // repository file therefore hides a good global value, and the result is none instead of the
  // global one.
  if (it == merged.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (s.empty()) return std::nullopt;
  return s;
}

std::optional<std::string> config_value_unmasked(std::string_view repo_path,
                                                 std::string_view key) {
  // Credentials come back in full, so the result is not meant for display.
  return config_string(repo_path, key);
}

bool config_bool(std::string_view repo_path, std::string_view key, bool fallback) {
  const Json merged = merged_config_map(repo_path);
  const auto it = merged.find(key);
  if (it == merged.end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  // Only booleans and strings are understood: the string "1" is true, while the number 1 gives the
  // fallback.
  if (!it->is_string()) return fallback;
  const std::string lower = text::lower_for_match(it->get_ref<const std::string&>());
  if (lower == "1" || lower == "true" || lower == "yes") return true;
  if (lower == "0" || lower == "false" || lower == "no") return false;
  return fallback;
}

std::optional<std::pair<Json, std::string>> read_config_value(std::string_view repo_path,
                                                             std::string_view key) {
  const auto layers = config_layers(repo_path);
  // Searched from the highest layer down, where the first hit wins, null included. The label names
  // the layer it came from, and the value is not masked.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
    const auto found = it->object().find(key);
    if (found != it->object().end()) return std::pair<Json, std::string>(*found, it->label());
  }
  return std::nullopt;
}

std::vector<std::string> protected_branches(std::string_view repo_path) {
  const Json merged = merged_config_map(repo_path);
  std::vector<std::string> out;
  if (const auto it = merged.find("protectedBranches"); it != merged.end() && it->is_array()) {
    for (const auto& element : *it) {
      // Unusable elements are skipped one by one, so [3, "", "dev"] gives just "dev".
      if (element.is_string() && !element.get_ref<const std::string&>().empty()) {
        out.push_back(element.get<std::string>());
      }
    }
  }
  // An empty list does not mean that nothing is protected: [] or a value of the wrong type brings
  // the built-in names back.
  if (out.empty()) out = {"main", "master", "develop"};
  return out;
}

std::string default_remote(std::string_view repo_path) {
  return config_string(repo_path, "defaultRemote").value_or("origin");
}

std::optional<std::string> github_token(std::string_view repo_path) {
  // Files win over the environment. An empty string in a file counts as unset here, so the
  // variable is used then.
  if (auto v = config_string(repo_path, "githubAccessToken")) return v;
  return env_text(environment_fallback("githubAccessToken"));
}

std::optional<std::string> anthropic_api_key(std::string_view repo_path) {
  if (auto v = config_string(repo_path, "anthropicApiKey")) return v;
  return env_text(environment_fallback("anthropicApiKey"));
}

std::string anthropic_model(std::string_view repo_path) {
  return config_string(repo_path, "anthropicModel").value_or("claude-haiku-4-5");
}

std::string anthropic_merge_model(std::string_view repo_path) {
  // Falls back to the general model, and through it to the built-in name.
  if (auto v = config_string(repo_path, "anthropicMergeModel")) return *v;
  return anthropic_model(repo_path);
}

std::string mask_secret(std::string_view value) {
  // The number of bullets is the same for every value, so the mask does not show how long the
  // secret is.
  std::string out(kBullets);
  // The last four bytes of such a short value would be all of it. A longer one, such as
  // "abcdefgh", is shown as the bullets and "efgh".
  if (value.size() <= 4) return out;
  std::string_view tail = value.substr(value.size() - 4);
  // A cut inside a multi-byte character shows less, never more, than four bytes.
  while (!tail.empty() && (static_cast<unsigned char>(tail.front()) & 0xC0) == 0x80) {
    // Bytes of the form 10xxxxxx continue a character that began before the cut. For "x€€", seven
    // bytes, the last four start with the end of the first euro sign; it is dropped and one whole
    // "€" is left.
    tail.remove_prefix(1);
  }
  out += text::utf8_lossy(tail);
  return out;
}

// ---- Writers -------------------------------------------------------------------------

Result<fs::path> target_path(std::string_view repo_path, std::string_view key, bool global) {
  const bool credential = is_credential_key(key);
  // The global scope needs no repository, so repo_path is not looked at in this branch.
  if (global) {
    auto path = credential ? global_credentials_path() : global_config_path();
    if (!path) return unexpected(ServiceError("Unable to resolve home directory"));
    return *path;
  }
  // Repository settings live in the repository; a folder without one has no place for them.
  if (!git::is_git_repo(repo_path)) {
    return unexpected(ServiceError::git("Not a git repository: " + std::string(repo_path) +
                                        " (repository settings are kept in a repository)"));
  }
  return fs::path(repo_path) / (credential ? kRepoCredentialsName : kRepoConfigName);
}

Result<std::string> write_config_value(std::string_view repo_path, std::string_view key,
                                       const Json& value, bool global) {
  // Refused before any file is touched. The value itself is stored as given, whatever its type.
  if (!is_known_key(key)) return unexpected(unknown_key(key));
  auto target = target_path(repo_path, key, global);
  if (!target) return unexpected(std::move(target).error());
  auto written = update_json_file(*target, [&](Json& o) { o[std::string(key)] = value; });
  if (!written) return unexpected(std::move(written).error());
  return path_text(*target);
}

Result<void> write_config_values_batch(std::string_view repo_path,
                                       const std::vector<std::pair<std::string, Json>>& values,
                                       bool global) {
  // Grouped by file, so each file is rewritten once however many keys it gets. The pointers refer
  // into the caller's vector, which does not change during the call.
  std::map<fs::path, std::vector<const std::pair<std::string, Json>*>> by_target;
  for (const auto& pair : values) {
    // Every key and target is checked before the first write, so one unknown key means that
    // nothing changes.
    if (!is_known_key(pair.first)) return unexpected(unknown_key(pair.first));
    auto target = target_path(repo_path, pair.first, global);
    if (!target) return unexpected(std::move(target).error());
    by_target[*target].push_back(&pair);
  }
  for (const auto& [target, pairs] : by_target) {
    auto written = update_json_file(target, [&](Json& o) {
      // Pairs keep the caller's order, so a key given twice ends with its last value.
      for (const auto* pair : pairs) o[pair->first] = pair->second;
    });
    // The files are replaced one after the other; when one fails, those written before it keep
    // their new values.
    if (!written) return written;
  }
  return {};
}

Result<std::string> unset_config_value(std::string_view repo_path, std::string_view key,
                                       bool global) {
  if (!is_known_key(key)) return unexpected(unknown_key(key));
  auto target = target_path(repo_path, key, global);
  if (!target) return unexpected(std::move(target).error());
  // Erasing a key that is not there is no error. The file is rewritten all the same, and a missing
  // one is created holding {}.
  auto written = update_json_file(*target, [&](Json& o) { o.erase(std::string(key)); });
  if (!written) return unexpected(std::move(written).error());
  return path_text(*target);
}

Result<std::string> add_to_array(std::string_view repo_path, std::string_view key,
                                 std::string_view text, bool global) {
  auto target = checked_array_target(repo_path, key, global);
  if (!target) return target;
  auto written = update_json_file(*target, [&](Json& o) {
    const auto it = o.find(key);
    // Starts from this file's own value, not the merged one: adding "qa" where the repository sets
    // no protectedBranches writes ["qa"], which from then on hides the global list. A value that
    // is not an array is replaced.
    Json list = (it != o.end() && it->is_array()) ? *it : Json::array();
    bool present = false;
    for (const auto& element : list) {
      if (element.is_string() && element.get_ref<const std::string&>() == text) present = true;
    }
    // Text already in the list is not added again, though the file is still rewritten with the
    // same list.
    if (!present) list.push_back(std::string(text));
    o[std::string(key)] = std::move(list);
  });
  if (!written) return unexpected(std::move(written).error());
  return path_text(*target);
}

Result<std::string> remove_from_array(std::string_view repo_path, std::string_view key,
                                      std::string_view text, bool global) {
  auto target = checked_array_target(repo_path, key, global);
  if (!target) return target;
  auto written = update_json_file(*target, [&](Json& o) {
    const auto it = o.find(key);
    Json kept = Json::array();
    if (it != o.end() && it->is_array()) {
      for (const auto& element : *it) {
        // Every equal string goes, not just the first; the other elements, non-strings included,
        // keep their order.
        if (!(element.is_string() && element.get_ref<const std::string&>() == text)) {
          kept.push_back(element);
        }
      }
    }
    // Written even if the key was missing or nothing is left. The resulting [] is a value of its
    // own and hides the lists of lower layers.
    o[std::string(key)] = std::move(kept);
  });
  if (!written) return unexpected(std::move(written).error());
  return path_text(*target);
}

// ---- Listings ------------------------------------------------------------------------

std::vector<ConfigEntry> config_entries_with_sources(std::string_view repo_path) {
  std::vector<ConfigEntry> out;
  for (const auto& [key, sourced] : values_with_sources(repo_path)) {
    out.push_back(ConfigEntry{key, sourced.label, masked_if_credential(key, sourced.value)});
  }
  return out;
}

const char* to_string(ConfigScope scope) {
  switch (scope) {
    case ConfigScope::Default: return "default";
    case ConfigScope::Global: return "global";
    case ConfigScope::Repo: return "repo";
    case ConfigScope::Environment: return "environment";
  }
  // For a value that matches none of the cases above.
  return "default";
}

std::vector<ConfigKeyDetail> config_detailed(std::string_view repo_path) {
  const Json defaults = default_config_object();
  const auto global_config = global_config_path();
  const auto global_credentials = global_credentials_path();
  // Each file is read once up front, so the loop over the keys works on one consistent set of
  // objects.
  const Json global_file = global_config ? read_json_object(*global_config) : Json::object();
  const Json global_creds =
      global_credentials ? read_json_object(*global_credentials) : Json::object();
  const Json repo_file = git::is_git_repo(repo_path)
                             ? read_repo_object(fs::path(repo_path) / kRepoConfigName)
                             : Json::object();
  const Json repo_creds = git::is_git_repo(repo_path)
                              ? read_repo_object(fs::path(repo_path) / kRepoCredentialsName)
                              : Json::object();
  struct stat st {};
  // Tells of the settings file alone; an existing credentials file does not count.
  const bool global_exists = global_config && ::stat(global_config->c_str(), &st) == 0;

  // Within one scope the settings file is asked first here (merged reads let the
  // credentials file win); both rules are the established behaviour.
  const auto lookup = [](const Json& first, const Json& second,
                         std::string_view key) -> std::optional<Json> {
    // A key set to null counts as found, so the second file is not asked.
    if (const auto it = first.find(key); it != first.end()) return *it;
    if (const auto it = second.find(key); it != second.end()) return *it;
    return std::nullopt;
  };

  std::vector<ConfigKeyDetail> out;
  for (const auto key : kKnownKeys) {
    const auto default_value = lookup(defaults, Json::object(), key);
    const auto global_value = lookup(global_file, global_creds, key);
    const auto repo_value = lookup(repo_file, repo_creds, key);

    ConfigKeyDetail detail;
    detail.key = std::string(key);
    detail.is_array = is_array_key(key);
    detail.is_credential = is_credential_key(key);
    Json effective = nullptr;
    // Highest scope first. The environment ranks below every file and above the built-in default.
    if (repo_value) {
      effective = *repo_value;
      detail.effective_source = ConfigScope::Repo;
    } else if (global_value) {
      effective = *global_value;
      detail.effective_source = ConfigScope::Global;
    } else if (const char* variable = environment_fallback(key); variable && env_text(variable)) {
      // What github_token and anthropic_api_key use when no file sets the key: the page is
      // told where it comes from, and sees it masked like any stored credential.
      effective = *env_text(variable);
      detail.effective_source = ConfigScope::Environment;
      detail.environment_variable = variable;
    } else if (default_value) {
      // No source is assigned for a default or for a key without any value; detail keeps the one
      // it was created with.
      effective = *default_value;
    }
    // Keeps a scope without a value apart from one that holds null, and masks credentials in each
    // scope just as in the effective value.
    const auto shown = [&](const std::optional<Json>& v) -> std::optional<Json> {
      if (!v) return std::nullopt;
      return masked_if_credential(key, *v);
    };
    detail.effective_value = masked_if_credential(key, effective);
    detail.default_value = shown(default_value);
    detail.global_value = shown(global_value);
    detail.repo_value = shown(repo_value);
    detail.global_config_exists = global_exists;
    out.push_back(std::move(detail));
  }
  return out;
}

// ---- Per-repository data directory ---------------------------------------------------

std::filesystem::path repo_data_dir(std::string_view repo_path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(fs::path(repo_path), ec);
  // Links are resolved so that every way to reach a repository leads to one data directory. A path
  // that cannot be resolved is hashed as given.
  const std::string path = ec ? std::string(repo_path) : canonical.native();

  // Sixteen hexadecimal digits for 64 bits, and the terminator.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(siphash::hash_path(path)));

  const Components c = components_of(path);
  std::string name = "repo";
  // The last component is there for people reading the directory; the hash tells repositories of
  // the same name apart. "/" has no components and keeps the name "repo".
  if (!c.parts.empty() && c.parts.back() != "." && c.parts.back() != "..") {
    name = text::utf8_lossy(c.parts.back());
  }
  // Only the first eight digits are used: /srv/app with the hash 00c1d2e3f4051627 would get
  // app-00c1d2e3. Changing the hash, the cut or the name would separate existing repositories from
  // the data already stored for them.
  return home_dir_or_tmp() / ".korvane" / "repos" / (name + "-" + std::string(digits, 8));
}

}  // namespace korvane::config

#pragma once
// Korvane's own layered settings and credentials (not Git's configuration).
//
// Five layers, lowest precedence first: built-in defaults, ~/.korvane/korvanerc,
// ~/.korvane/credentials, then {repo}/.korvanerc and {repo}/.korvane.env (the repository
// layers only inside a git work tree). Nothing is cached: every read opens the files
// afresh, so a hand edit takes effect at the next read. Readers never fail; writers answer
// a typed error on failure and never replace a file they could not parse.
//
// The two repository files come with the repository, so they are used only as regular
// files directly in a directory of its work tree: a symbolic link (wherever it points), a
// directory or any other kind of entry, or a directory that resolves outside the work tree,
// reads as an empty layer (as a file that does not parse does) and is never written: the
// writers refuse with "Refusing to write {path}: {why}" and leave it, and the exclude
// file, untouched.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::config {

using Json = nlohmann::json;
// The failure's kind is decided here: a file that cannot be read or written is
// ServiceError::file of its errno, a file that is not a JSON object Parse, a failed git run
// Git, a refused key or a missing home directory Other. The command layer maps it once.
template <class T>
using Result = Expected<T, ServiceError>;

// The 28 known keys, in the order config_detailed lists them.
const std::vector<std::string_view>& known_keys();
bool is_known_key(std::string_view key);
bool is_credential_key(std::string_view key);  // anthropicApiKey, githubAccessToken, bitbucketToken
bool is_array_key(std::string_view key);       // protectedBranches, buildCommand, testCommand

// ~/.korvane/korvanerc and ~/.korvane/credentials; absent without a home directory.
std::optional<std::filesystem::path> global_config_path();
std::optional<std::filesystem::path> global_credentials_path();

// The path as text, "~/..." when it lies below the home directory (whole components).
std::string with_tilde(const std::filesystem::path& path);

// {"defaultRemote": "origin", "protectedBranches": ["main", "master", "develop"]}
Json default_config_object();

// One layer: its label ("default", "~/.korvane/korvanerc", or a repository file's full
// path) and its object. A missing or unreadable file gives an empty object.
class ConfigLayer {
 public:
  ConfigLayer(std::string label, Json object);
  ~ConfigLayer();
  ConfigLayer(const ConfigLayer& other);
  ConfigLayer& operator=(const ConfigLayer& other);
  ConfigLayer(ConfigLayer&&) noexcept;
  ConfigLayer& operator=(ConfigLayer&&) noexcept;

  const std::string& label() const { return label_; }
  const Json& object() const { return *object_; }

 private:
  std::string label_;
  std::unique_ptr<Json> object_;
};

std::vector<ConfigLayer> config_layers(std::string_view repo_path);
// Every member of every layer, a later layer replacing an earlier one whatever the values.
Json merged_config_map(std::string_view repo_path);

// The file's top-level object; an empty object when it is missing, unreadable, not JSON
// (nested too deeply counts as not JSON) or not an object.
Json read_json_object(const std::filesystem::path& path);
// Replaces the file atomically with the object (sorted keys, two-space indent, final line
// feed). Refuses to replace an existing file that does not hold a JSON object, and a file
// named .korvanerc or .korvane.env that is no repository file as above. The credentials
// files get mode 0600, everything else 0644; writing a repository's .korvane.env also adds
// ".korvane.env" to that repository's info/exclude.
Result<void> write_json_object(const std::filesystem::path& path, const Json& object);

// Typed getters over the merged layers.
// A non-empty JSON string, else none (absent, empty, null or any other type).
std::optional<std::string> config_string(std::string_view repo_path, std::string_view key);
std::optional<std::string> config_value_unmasked(std::string_view repo_path,
                                                 std::string_view key);
// A boolean, or a string "1"/"true"/"yes" or "0"/"false"/"no" (any case); else `fallback`.
bool config_bool(std::string_view repo_path, std::string_view key, bool fallback);
// The value of any JSON type and the label of the layer that set it.
std::optional<std::pair<Json, std::string>> read_config_value(std::string_view repo_path,
                                                             std::string_view key);
// The non-empty strings of protectedBranches; "main", "master", "develop" when none.
std::vector<std::string> protected_branches(std::string_view repo_path);
std::string default_remote(std::string_view repo_path);         // else "origin"
std::optional<std::string> github_token(std::string_view repo_path);       // else GITHUB_TOKEN
std::optional<std::string> anthropic_api_key(std::string_view repo_path);  // else ANTHROPIC_API_KEY
std::string anthropic_model(std::string_view repo_path);        // else "claude-haiku-4-5"
std::string anthropic_merge_model(std::string_view repo_path);  // else anthropic_model

// "••••" and the last four bytes (never a cut character); "••••" alone for four bytes or
// fewer.
std::string mask_secret(std::string_view value);

// The file a key is written to: the global or the repository pair, credentials apart.
// The key is not checked here.
Result<std::filesystem::path> target_path(std::string_view repo_path, std::string_view key,
                                          bool global);

// Writers: each is a locked read-modify-write of one file and answers the written file's
// path as text.
Result<std::string> write_config_value(std::string_view repo_path, std::string_view key,
                                       const Json& value, bool global);
// Checks every key and target before writing anything; then one write per target file.
Result<void> write_config_values_batch(std::string_view repo_path,
                                       const std::vector<std::pair<std::string, Json>>& values,
                                       bool global);
Result<std::string> unset_config_value(std::string_view repo_path, std::string_view key,
                                       bool global);
Result<std::string> add_to_array(std::string_view repo_path, std::string_view key,
                                 std::string_view text, bool global);
Result<std::string> remove_from_array(std::string_view repo_path, std::string_view key,
                                      std::string_view text, bool global);

// The listings of every key and of the known keys per scope: core/settings/config_listing.hpp.

// The per-repository data directory: ~/.korvane/repos/{name}-{hash}. Only computed,
// never created.
std::filesystem::path repo_data_dir(std::string_view repo_path);

}  // namespace korvane::config

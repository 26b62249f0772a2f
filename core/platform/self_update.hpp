#pragma once
// Updating the program in place: ask the update service whether a newer version exists,
// download its package, check the package's minisign signature against the configured
// public key, and only then put it where the running executable lies.
//
// The service is asked with GET <endpoint>&target=linux&arch=<arch>&current_version=<v>
// ("?" instead of the first "&" when the endpoint has no query). It answers 204 when there
// is nothing newer, or 200 with {"version", "notes"?, "pub_date"?, "url", "signature"}:
// `url` is where the package (the new executable itself) lies, `signature` the Base64 of its
// minisign signature file, in the same form as the configured public key.
//
// The announced version is only the service's word: an old package keeps its genuine
// signature for ever, so it could be announced as anything and take the program back. The
// version that counts is the one the signature's trusted comment names (see `signed_version`):
// it must be the announced one and newer than the running one, or nothing is fetched.
//
// Installing replaces the executable by a rename inside its own folder, so the switch is
// atomic and a failed or refused update leaves the old file untouched. A folder this user
// may not write to (a system-wide installation) is refused before anything is downloaded:
// such a copy is updated by whatever installed it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::self_update {

struct Settings {
  std::string endpoint;                // the update service's URL
  std::string public_key;              // Base64 of the minisign public-key file
  std::string current_version;         // the running version, "0.38.0"
  std::filesystem::path install_path;  // the executable an update replaces
};

// The environment may point the service elsewhere (KORVANE_UPDATE_URL, https or loopback
// http only). Only with a service on a loopback address, which no real installation uses,
// does it also take the public key (KORVANE_UPDATE_PUBLIC_KEY) and the file to replace
// (KORVANE_UPDATE_INSTALL_PATH): a test's stand-in signs with its own key and installs into
// a temporary folder. Without them: the configured values and the running executable.
Expected<Settings, ServiceError> settings_from_environment(std::string_view configured_endpoint,
                                                           std::string_view configured_key,
                                                           std::string_view current_version);

struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;  // Base64 of the signature file, as the service sent it
};

// Semantic versions, a leading "v" allowed: <0, 0 or >0 as `a` is older, equal or newer. A
// pre-release ("1.2.0-rc.1") is older than its release; a text that is no version is older
// than any version.
int compare_versions(std::string_view a, std::string_view b);

// The trusted comment of a release's signature (covered by the signing key, unlike the
// untrusted one) is "name:value" fields apart by tabs, as the signing tool writes its own
// ("timestamp:1700000000\tfile:korvane"), and a release adds the version it is built as:
// "timestamp:1700000000\tfile:korvane\tversion:0.39.0". Blanks separate fields too. This
// is that version; none when no field, an empty one or more than one names it.
inline constexpr std::string_view kSignedVersionField = "version:";
std::optional<std::string> signed_version(std::string_view trusted_comment);

// The service's answer: an update newer than `current_version`, or none.
Expected<std::optional<Update>, ServiceError> parse_answer(long status, std::string_view body,
                                                           std::string_view current_version);

// The URL the check asks (exposed for tests).
std::string check_url(const Settings& settings);

// Asks the service. Blocking; call from a pool thread.
Expected<std::optional<Update>, ServiceError> check(const Settings& settings);

// What the download reports while it runs: Started once (with the announced length, 0 when
// the server gave none), Progress with the bytes received since the last report (pieces are
// gathered, about a hundred reports for a whole package), Finished once the last byte is in.
struct ProgressEvent {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Started;
  std::uint64_t length = 0;  // Started: content length; Progress: the chunk's length
};
using ProgressFn = std::function<void(const ProgressEvent&)>;

// Downloads `update` next to `settings.install_path`, verifies its signature and only then
// renames it over the executable. A signature that is not over the package's digest, or is
// signed for another version than `update.version` or for one not newer than
// `settings.current_version`, is refused before the download. Any failure removes the
// download and leaves the executable as it was. Blocking; call from a pool thread.
Expected<void, ServiceError> download_and_install(const Settings& settings, const Update& update,
                                                  const ProgressFn& progress);

// The running executable's path ("" when the system does not say).
std::filesystem::path running_executable();

}  // namespace korvane::self_update

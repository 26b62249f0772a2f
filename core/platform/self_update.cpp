/*
 * Turns an update service's answer into a replaced executable. check() sends the query URL and
 * hands status and body to parse_answer(), which yields an Update only for a version newer than
 * the running one. download_and_install() takes such an Update, settles key, signature and signed
 * version first, then streams the package into a temporary file beside the target, verifies it and
 * renames it into place. No state is kept between calls: everything travels in Settings and
 * Update.
 */
#include "core/platform/self_update.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/json_input.hpp"
#include "core/base/os_error.hpp"
#include "core/base/unique_fd.hpp"
#include "core/platform/http_client.hpp"
#include "core/platform/minisign.hpp"
#include "core/platform/service_urls.hpp"

namespace korvane::self_update {

namespace {

constexpr std::chrono::milliseconds kCheckTimeout{30'000};
// A package is one executable; on a slow line that can take a while, but never forever.
constexpr std::chrono::milliseconds kDownloadTimeout{30 * 60 * 1000};
// 1 GiB, the body limit of the package download; check() allows its JSON answer 1 MiB.
constexpr std::uint64_t kMaxPackage = 1ULL << 30;
// The step between progress reports when the server gives no length and no hundredth can be taken.
constexpr std::uint64_t kUnknownLengthStep = 256 * 1024;
// Keeps small packages from flooding the listener: 1,000,000 bytes would give a step of 10,000,
// which is raised to 16,384, so about 61 reports.
constexpr std::uint64_t kMinStep = 16 * 1024;

// An empty variable counts as unset. The pointer leads into the process environment, so callers
// copy the text.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// Decides whether the environment may also replace the key and the install path. The first check
// guarantees that "://" is present, so sep + 3 stays in range; https to a loopback host passes as
// well.
bool is_loopback_http(std::string_view url) {
  if (!service_urls::may_carry_credentials(url)) return false;
  const auto sep = url.find("://");
  const std::string_view host = url.substr(sep + 3);
  for (const std::string_view h : {"127.0.0.1", "localhost", "[::1]"}) {
    // The host must end where the match ends: "localhost:8080" passes, while "localhost.example"
    // begins the same way but is another host.
    if (host.starts_with(h) &&
        (host.size() == h.size() || host[h.size()] == ':' || host[h.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// A failing uname() sends "unknown" as the architecture instead of stopping the check.
std::string machine() {
  struct utsname u {};
  return uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}

// Form encoding of a query value.
std::string encoded(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    // A plain char may be negative from 0x80 up, and the shift below would then index kHex out of
    // range.
    const auto u = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

// What follows "+" is not kept, so versions that differ only there compare as equal.
struct Version {
  std::vector<std::uint64_t> numbers;  // major, minor, patch
  std::string pre;                     // after "-", before "+"
};

// Accepts exactly three numbers: "v1.2.0-rc.1+b5" gives {1, 2, 0} and "rc.1", while "1.2" and
// "1.2.0-" give none.
std::optional<Version> parse_version(std::string_view s) {
  if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.remove_prefix(1);
  // Cut before the dash is looked for, since the part after "+" may hold one: "1.2.0+a-b" has no
  // pre-release.
  s = s.substr(0, s.find('+'));
  Version v;
  const auto dash = s.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    if (v.pre.empty()) return std::nullopt;
    s = s.substr(0, dash);
  }
  while (true) {
    const auto dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // from_chars() stops quietly at the first character it cannot use, so "1x" would pass as 1
    // without the comparison of `end`. A number too large for 64 bits shows in `ec`.
    if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    v.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  if (v.numbers.size() != 3) return std::nullopt;
  return v;
}

// Dot-separated identifiers: numbers compare as numbers and sort before words.
int compare_pre(std::string_view a, std::string_view b) {
  while (true) {
    // With all earlier identifiers equal, the text that runs out first is older: "rc" sorts before
    // "rc.1".
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? -1 : 1);
    const std::string_view x = a.substr(0, a.find('.'));
    const std::string_view y = b.substr(0, b.find('.'));
    const bool xn = std::all_of(x.begin(), x.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool yn = std::all_of(y.begin(), y.end(), [](char c) { return c >= '0' && c <= '9'; });
    int c = 0;
    if (xn && yn) {
      // Compared as digits without converting, so no length can overflow: the longer number is
      // larger ("10" over "9"), and equal lengths compare as text.
      c = x.size() != y.size() ? (x.size() < y.size() ? -1 : 1) : x.compare(y);
    } else if (xn != yn) {
      c = xn ? -1 : 1;
    } else {
      c = x.compare(y);
    }
    if (c != 0) return c < 0 ? -1 : 1;
    // Drops the identifier and its dot. The last one has no dot behind it, and removing more than
    // the view holds would be undefined, hence the minimum.
    a.remove_prefix(std::min(a.size(), x.size() + 1));
    b.remove_prefix(std::min(b.size(), y.size() + 1));
  }
}

// Removes the file unless released: a download that is not installed leaves nothing behind.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // Two owners of one path would both unlink it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The empty path is the released state, so path() must be read before this call.
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// write() may take only part of the bytes, so the rest is offered again. The caller reads errno
// right after a false.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// 0 stands for a missing or malformed length, which the download treats as unknown. The first
// header of that name decides, in whatever case it is written; 14 is the length of
// "content-length".
std::uint64_t content_length(const http::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name.size() != 14) continue;
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "content-length") continue;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The whole value must be digits: "12, 12" gives 0, not 12.
    return ec == std::errc() && end == value.data() + value.size() ? n : 0;
  }
  return 0;
}

}  // namespace

std::filesystem::path running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // After the file was replaced the link names the old, unlinked inode.
  std::string text = path.string();
  constexpr std::string_view kDeleted = " (deleted)";
  // Without the cut, a second update from the same process would install under a name ending in "
  // (deleted)".
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return text;
}

Expected<Settings, ServiceError> settings_from_environment(std::string_view configured_endpoint,
                                                           std::string_view configured_key,
                                                           std::string_view current_version) {
  Settings s;
  s.endpoint = std::string(configured_endpoint);
  s.public_key = std::string(configured_key);
  s.current_version = std::string(current_version);
  s.install_path = running_executable();
  if (const char* url = env("KORVANE_UPDATE_URL")) {
    // A refused address is an error, not a return to the configured service, so a mistyped
    // override cannot go unnoticed. The configured endpoint is not checked here; check() does
    // that.
    if (!service_urls::may_carry_credentials(url)) {
      return unexpected(ServiceError(
          "Refused the update service address from KORVANE_UPDATE_URL: only https, or http to "
          "a loopback address, is allowed"));
    }
    s.endpoint = url;
    // With an override to any other host the configured key stays, so packages from there must
    // still be signed with it.
    if (is_loopback_http(s.endpoint)) {
      if (const char* key = env("KORVANE_UPDATE_PUBLIC_KEY")) s.public_key = key;
      if (const char* path = env("KORVANE_UPDATE_INSTALL_PATH")) s.install_path = path;
    }
  }
  return s;
}

int compare_versions(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  // A running version that cannot be parsed is therefore older than any valid announced one, and
  // the update is offered.
  if (!x || !y) return x ? 1 : (y ? -1 : 0);
  // Compares number by number from the left: 1.10.0 is newer than 1.9.9 because 10 > 9 decides at
  // the second place.
  if (x->numbers != y->numbers) return x->numbers < y->numbers ? -1 : 1;
  if (x->pre.empty() || y->pre.empty()) {
    return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  }
  return compare_pre(x->pre, y->pre);
}

std::optional<std::string> signed_version(std::string_view comment) {
  std::optional<std::string> found;
  const auto blank = [](char c) { return c == '\t' || c == ' '; };
  while (!comment.empty()) {
    const auto end = std::find_if(comment.begin(), comment.end(), blank);
    const std::string_view field(comment.begin(), end);
    // Skips the field and one separator. Two separators in a row give an empty field, which the
    // prefix test passes over.
    comment.remove_prefix(field.size() + (end == comment.end() ? 0 : 1));
    if (!field.starts_with(kSignedVersionField)) continue;
    // A repeated or empty field voids the whole comment, so the result never depends on which of
    // two came first.
    if (found || field.size() == kSignedVersionField.size()) return std::nullopt;
    found = std::string(field.substr(kSignedVersionField.size()));
  }
  return found;
}

Expected<std::optional<Update>, ServiceError> parse_answer(long status, std::string_view body,
                                                           std::string_view current_version) {
  if (status == 204) return std::optional<Update>{};
  if (status != 200) {
    return unexpected(
        ServiceError::http(status, "The update service answered HTTP " + std::to_string(status)));
  }
  auto parsed = json_input::parse(body);
  if (!parsed || !parsed->is_object()) {
    return unexpected(ServiceError::parse("The update service's answer cannot be read"));
  }
  const nlohmann::json& j = *parsed;
  // A field of the wrong type counts as missing: a null "notes" is simply no notes, a null "url"
  // fails below.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  Update u;
  const auto version = text("version");
  const auto url = text("url");
  const auto signature = text("signature");
  // Without the parse test a malformed version would compare as older and pass for "no update"
  // instead of an error.
  if (!version || !parse_version(*version) || !url || !signature || signature->empty()) {
    return unexpected(
        ServiceError::parse("The update service's answer lacks a version, url or signature"));
  }
  // Comes before the address check, so an answer that is not newer is no update whatever its url
  // says. An equal version counts as not newer.
  if (compare_versions(*version, current_version) <= 0) return std::optional<Update>{};
  if (!service_urls::may_carry_credentials(*url)) {
    return unexpected(
        ServiceError("The update service named a package address that is not https"));
  }
  u.version = *version;
  if (!u.version.empty() && (u.version.front() == 'v' || u.version.front() == 'V')) {
    u.version.erase(0, 1);
  }
  u.notes = text("notes");
  u.date = text("pub_date");
  u.url = *url;
  u.signature = *signature;
  return std::optional<Update>(std::move(u));
}

std::string check_url(const Settings& settings) {
  std::string url = settings.endpoint;
  url += url.find('?') == std::string::npos ? '?' : '&';
  // The values are encoded because a version may hold a "+", which a form decoder reads as a
  // blank: "0.38.0+b1" is sent as "0.38.0%2Bb1".
  url += "target=linux&arch=" + encoded(machine()) +
         "&current_version=" + encoded(settings.current_version);
  return url;
}

Expected<std::optional<Update>, ServiceError> check(const Settings& settings) {
  // Settings can hold a configured endpoint that nothing has checked so far.
  if (!service_urls::may_carry_credentials(settings.endpoint)) {
    return unexpected(ServiceError("The update service address is not https"));
  }
  http::Request req;
  req.url = check_url(settings);
  req.headers = {{"Accept", "application/json"}};
  req.follow_redirects = true;
  req.max_body = 1 << 20;
  req.total_timeout = kCheckTimeout;
  auto res = http::send(req);
  if (!res) {
    // Only a request that got no answer ends here; an HTTP error status is parse_answer()'s to
    // report.
    return unexpected(std::move(res).error().prefixed("Could not reach the update service: "));
  }
  return parse_answer(res->status, res->body, settings.current_version);
}

Expected<void, ServiceError> download_and_install(const Settings& settings, const Update& update,
                                                  const ProgressFn& progress) {
  // Everything that can be known before the download is checked first.
  auto key_file = minisign::decode_base64(settings.public_key);
  if (!key_file) return unexpected(ServiceError::parse("The configured update key cannot be read"));
  auto key = minisign::parse_public_key(*key_file);
  if (!key) return unexpected(ServiceError::parse("The configured update key cannot be read"));
  auto signature_file = minisign::decode_base64(update.signature);
  if (!signature_file) return unexpected(ServiceError::parse("The update's signature cannot be read"));
  auto signature = minisign::parse_signature(*signature_file);
  if (!signature) {
    return unexpected(
        std::move(signature).error().prefixed("The update's signature cannot be read: "));
  }
  const auto refused = [](const std::string& why) {
    return unexpected(ServiceError("The update was refused: " + why + ". Nothing was installed."));
  };
  // A check that could not be made keeps its kind (a package unreadable for lack of rights
  // is Permission); the text is the refusal's.
  const auto not_verified = [](ServiceError why) {
    why.message = "The update was refused: " + why.message + ". Nothing was installed.";
    return unexpected(std::move(why));
  };
  // The trusted comment is the key's once this passes, so its version can be believed.
  if (auto sound = minisign::verify_before_reading(*key, *signature); !sound) {
    return not_verified(std::move(sound).error());
  }
  const auto version = signed_version(signature->trusted_comment);
  if (!version) return refused("The update package's signature names no version");
  // Compared as versions, not as text, so a signed "v0.39.0" matches an announced "0.39.0".
  if (compare_versions(*version, update.version) != 0) {
    return refused("The update package is signed for version " + *version +
                   ", not the announced " + update.version);
  }
  // Also stops a signed text that is no version, which never compares as newer.
  if (compare_versions(*version, settings.current_version) <= 0) {
    return refused("The update package is signed for version " + *version +
                   ", which is not newer than the running version " + settings.current_version);
  }
  if (!service_urls::may_carry_credentials(update.url)) {
    return unexpected(ServiceError("The update's package address is not https"));
  }
  const std::filesystem::path& target = settings.install_path;
  // Empty when the running executable could not be found; a bare file name gives no folder to work
  // in.
  if (target.empty() || !target.has_parent_path()) {
    return unexpected(ServiceError("Cannot tell where this copy of Korvane is installed"));
  }
  const std::filesystem::path dir = target.parent_path();
  // The folder's permission counts, not the file's: a rename changes the folder's entries. errno
  // is saved before building the message can change it.
  if (::access(dir.c_str(), W_OK) != 0) {
    const int err = errno;
    return unexpected(ServiceError::file(
        err, "Cannot install the update: " + dir.string() +
                   " is not writable by this user. Update Korvane the way it was installed."));
  }

  // The file must lie in the target's folder because rename() cannot cross file systems. For
  // "/opt/korvane" the pattern is "/opt/.korvane.update-XXXXXX"; mkstemp() writes the real name
  // over the X's in this same string.
  std::string pattern = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  UniqueFd fd(::mkstemp(pattern.data()));
  if (fd.get() < 0) {
    const int err = errno;
    return unexpected(ServiceError::file(err, "Cannot install the update: " + os_error_text(err)));
  }
  // Made only once the file exists. From here each early return deletes the download.
  TempFile temp{std::filesystem::path(pattern)};

  std::uint64_t total = 0;
  std::uint64_t step = kUnknownLengthStep;
  std::uint64_t pending = 0;
  bool started = false;
  std::optional<ServiceError> fault;
  // The sink calls this for each piece, and it is called once more after the transfer, so Started
  // is reported even for an empty body.
  const auto start = [&](const http::Headers& headers) {
    if (started) return;
    started = true;
    total = content_length(headers);
    // A package of 50,000,000 bytes gives a step of 500,000, hence about a hundred reports.
    if (total > 0) step = std::max(total / 100, kMinStep);
    if (progress) progress({ProgressEvent::Kind::Started, total});
  };

  http::Request req;
  req.url = update.url;
  req.follow_redirects = true;
  req.max_body = kMaxPackage;
  req.total_timeout = kDownloadTimeout;
  // Captures locals by reference, so the request must not be used after this function returns.
  req.body_sink = [&](long status, const http::Headers& headers, std::string_view piece) {
    // The body of an error answer must not land in the package file.
    if (status != 200) {
      fault = ServiceError::http(status, "Downloading the update failed: HTTP " + std::to_string(status));
      return false;
    }
    start(headers);
    if (!write_all(fd.get(), piece)) {
      const int err = errno;
      fault = ServiceError::file(err, "Cannot write the update: " + os_error_text(err));
      return false;
    }
    pending += piece.size();
    if (pending >= step) {
      if (progress) progress({ProgressEvent::Kind::Progress, pending});
      pending = 0;
    }
    return true;
  };
  auto res = http::send(req);
  // The sink's own reason for stopping comes first, as it is more exact than the error of a
  // transfer that was cut short.
  if (fault) return unexpected(std::move(*fault));
  if (!res) return unexpected(std::move(res).error().prefixed("Downloading the update failed: "));
  // An answer without a body may never reach the sink, so its status is tested here too.
  if (res->status != 200) {
    return unexpected(ServiceError::http(
        res->status, "Downloading the update failed: HTTP " + std::to_string(res->status)));
  }
  start(res->headers);
  if (pending > 0 && progress) progress({ProgressEvent::Kind::Progress, pending});
  // Says only that the bytes are in; the package can still be refused below.
  if (progress) progress({ProgressEvent::Kind::Finished, 0});
  // The contents must be on disk before the rename, or a crash could leave an incomplete
  // executable under the real name.
  if (::fsync(fd.get()) != 0) {
    const int err = errno;
    return unexpected(ServiceError::file(err, "Cannot write the update: " + os_error_text(err)));
  }

  if (auto verified = minisign::verify_file(*key, *signature, temp.path()); !verified) {
    return not_verified(std::move(verified).error());
  }

  // The new file takes the old one's permissions (an executable stays executable).
  struct stat st {};
  // The mask drops the file type bits. mkstemp() creates the file for its owner alone, so without
  // this step other users could no longer run the program.
  const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  // Owner read and execute are added whatever the old mode was: 0644 becomes 0744. The mode is set
  // first, so the target's name never leads to a file that cannot be run.
  if (::fchmod(fd.get(), mode | S_IRUSR | S_IXUSR) != 0 ||
      ::rename(temp.path().c_str(), target.c_str()) != 0) {
    const int err = errno;
    return unexpected(ServiceError::file(err, "Cannot install the update: " + os_error_text(err)));
  }
  // The temporary name no longer exists after the rename and is not ours to unlink.
  temp.release();
  // Makes the rename itself last through a power failure. The update is already in place, so a
  // failure here is not reported.
  if (UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd.get() >= 0) {
    ::fsync(dfd.get());
  }
  return {};
}

}  // namespace korvane::self_update

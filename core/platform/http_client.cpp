#include "core/platform/http_client.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/git/process.hpp"
#include "core/platform/service_urls.hpp"

namespace korvane::http {

namespace {

constexpr std::chrono::milliseconds kDefaultConnectTimeout{10'000};
constexpr std::chrono::milliseconds kDefaultTotalTimeout{30'000};
constexpr long kMaxRedirects = 5;
constexpr std::size_t kMaxIdleHandles = 8;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_ignoring_case(s.substr(0, prefix.size()), prefix);
}

// RFC 9110 token characters: a header name with anything else could split the request.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool is_safe_value(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool has_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (equals_ignoring_case(n, name)) return true;
  }
  return false;
}

// curl_global_init is not safe to race; run it once, before the first handle.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Idle easy handles, reused so connections and TLS sessions survive between requests. Never
// destroyed: requests may still run while static objects go away at exit.
class HandlePool {
 public:
  CURL* take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    global_init();
    return curl_easy_init();
  }
  void give(CURL* handle) {
    curl_easy_reset(handle);  // keeps live connections and caches, drops every option
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kMaxIdleHandles) {
        idle_.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }

 private:
  std::mutex mutex_;
  std::vector<CURL*> idle_;
};

HandlePool& pool() {
  static auto* p = new HandlePool;
  return *p;
}

// One connection cache, DNS cache and TLS session cache for every handle, so a request reuses
// a connection that another handle opened. curl calls the lock functions from any thread.
class SharedCaches {
 public:
  SharedCaches() {
    global_init();
    share_ = curl_share_init();
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCaches::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCaches::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CURLSH* handle() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<SharedCaches*>(user)->mutexes_[slot(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<SharedCaches*>(user)->mutexes_[slot(data)].unlock();
  }
  static std::size_t slot(curl_lock_data data) {
    const auto i = static_cast<std::size_t>(data);
    return i < kSlots ? i : 0;
  }
  static constexpr std::size_t kSlots = CURL_LOCK_DATA_LAST;
  CURLSH* share_ = nullptr;
  std::mutex mutexes_[kSlots];
};

// Never destroyed, like the pool: handles still point at it at exit.
CURLSH* shared_caches() {
  static auto* caches = new SharedCaches;
  return caches->handle();
}

struct Lease {
  CURL* handle = pool().take();
  ~Lease() {
    if (handle != nullptr) pool().give(handle);
  }
};

struct SlistFree {
  void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

Expected<void, ServiceError> append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return unexpected(ServiceError("Out of memory building the request"));
  (void)list.release();
  list.reset(grown);
  return {};
}

// Where the body goes while it arrives, and how much of it may.
struct BodySink {
  Response* response = nullptr;
  std::uint64_t limit = kMaxBody;
  bool too_large = false;
  // Streaming: the caller's receiver, the handle it reads the status from, bytes so far.
  const Request* request = nullptr;
  CURL* handle = nullptr;
  std::uint64_t streamed = 0;
  bool stopped = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (sink.request != nullptr && sink.request->body_sink) {
    if (sink.streamed + n > sink.limit) {
      sink.too_large = true;
      return 0;
    }
    sink.streamed += n;
    curl_easy_getinfo(sink.handle, CURLINFO_RESPONSE_CODE, &sink.response->status);
    if (!sink.request->body_sink(sink.response->status, sink.response->headers,
                                 std::string_view(data, n))) {
      sink.stopped = true;
      return 0;
    }
    return n;
  }
  if (sink.response->body.size() + n > sink.limit) {
    // Answering fewer bytes than given makes curl end the transfer.
    sink.too_large = true;
    return 0;
  }
  sink.response->body.append(data, n);
  return n;
}

// A long answer arrives in 16 KB pieces; growing the body piece by piece copies it over
// and over into fresh pages. The announced length is trusted only up to a bound.
void reserve_body(Response& response, std::string_view length) {
  constexpr std::uint64_t kMaxReserve = 64ULL << 20;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), n);
  if (ec != std::errc() || end != length.data() + length.size()) return;
  response.body.reserve(static_cast<std::size_t>(std::min(n, kMaxReserve)));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& response = *static_cast<Response*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (starts_with_ignoring_case(line, "HTTP/")) {
    // A new status line: an interim or redirect response came before; keep only the last.
    response.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string_view value = line.substr(colon + 1);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    const std::string_view name = line.substr(0, colon);
    if (equals_ignoring_case(name, "content-length")) reserve_body(response, value);
    response.headers.emplace_back(std::string(name), std::string(value));
  }
  return size * count;
}

// Feeds a file body to curl in the chunks it asks for.
struct FileReader {
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::optional<ServiceError> fault;  // why the read was abandoned
};

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto& reader = *static_cast<FileReader*>(user);
  const std::uint64_t left = reader.size - reader.offset;
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::uint64_t>(left, static_cast<std::uint64_t>(size * count)));
  if (wanted == 0) return 0;
  for (;;) {
    const ssize_t got = ::pread(reader.fd, buffer, wanted, static_cast<off_t>(reader.offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      reader.fault =
          ServiceError::file(err, "Failed to read the request body: " + process::os_error_text(err));
      return CURL_READFUNC_ABORT;
    }
    if (got == 0) {
      // Content-Length is already on the wire: a shorter file cannot be sent.
      reader.fault = ServiceError("The file being sent became shorter while it was read");
      return CURL_READFUNC_ABORT;
    }
    reader.offset += static_cast<std::uint64_t>(got);
    return static_cast<size_t>(got);
  }
}

long millis(std::chrono::milliseconds value, std::chrono::milliseconds fallback) {
  return static_cast<long>((value.count() > 0 ? value : fallback).count());
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equals_ignoring_case(n, name)) return v;
  }
  return std::nullopt;
}

Expected<Response, ServiceError> send(const Request& request) {
  const bool plain_http = starts_with_ignoring_case(request.url, "http://");
  if (!plain_http && !starts_with_ignoring_case(request.url, "https://")) {
    return unexpected(ServiceError("Unsupported URL: only http and https are allowed"));
  }
  if (request.secret && !service_urls::may_carry_credentials(request.url)) {
    return unexpected(ServiceError(
        "Refused to send credentials over an unencrypted connection to a non-loopback host"));
  }
  if (!is_token(request.method)) return unexpected(ServiceError("Invalid HTTP method"));

  Slist list;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return unexpected(ServiceError("Invalid header name: " + name));
    // Named, never shown: the value may be a credential.
    if (!is_safe_value(value)) return unexpected(ServiceError("Invalid value for header " + name));
    // "Name;" is curl's way to send a header with an empty value ("Name:" would drop it).
    auto added = append(list, value.empty() ? name + ";" : name + ": " + value);
    if (!added) return unexpected(std::move(added.error()));
  }
  // Exactly the caller's headers: no default Accept, form Content-Type or Expect.
  for (const char* name : {"Accept", "Content-Type", "Expect"}) {
    if (!has_header(request.headers, name)) {
      auto added = append(list, std::string(name) + ":");
      if (!added) return unexpected(std::move(added.error()));
    }
  }

  Lease lease;
  CURL* h = lease.handle;
  if (h == nullptr) return unexpected(ServiceError("Could not create an HTTP handle"));

  Response response;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (CURLSH* share = shared_caches(); share != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   millis(request.connect_timeout, kDefaultConnectTimeout));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, millis(request.total_timeout, kDefaultTotalTimeout));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  BodySink sink{&response, request.max_body > 0 ? request.max_body : kMaxBody};
  sink.request = &request;
  sink.handle = h;
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
  if (request.follow_redirects && !request.secret) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  } else {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  }
  // A proxy from the environment would see a loopback request, credentials included, in
  // clear text.
  if (plain_http && request.secret) curl_easy_setopt(h, CURLOPT_PROXY, "");

  const bool sends_body = !request.body.empty() || request.body_file.has_value() ||
                          request.method == "POST" || request.method == "PUT" ||
                          request.method == "PATCH";
  FileReader reader;
  if (request.body_file) {
    reader.fd = request.body_file->fd;
    reader.size = request.body_file->size;
  }
  if (request.method == "GET" && !sends_body) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body_file) {
      // POST without POSTFIELDS: curl takes the body from the read callback, with this length.
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_read);
      curl_easy_setopt(h, CURLOPT_READDATA, &reader);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(reader.size));
    } else if (sends_body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    }
  }

  const CURLcode rc = curl_easy_perform(h);
  // The handle goes back to the pool with the lease; it must not point at this stack frame.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  if (rc != CURLE_OK && reader.fault) return unexpected(std::move(*reader.fault));
  if (sink.stopped) return unexpected(ServiceError("The transfer was ended by its receiver"));
  if (sink.too_large) {
    const bool whole_mb = sink.limit % (1ULL << 20) == 0;
    return unexpected(ServiceError("The answer is larger than " +
                                   (whole_mb ? std::to_string(sink.limit >> 20) + " MB"
                                             : std::to_string(sink.limit) + " bytes") +
                                   "; it was not read"));
  }
  if (rc != CURLE_OK) {
    return unexpected(ServiceError::network(error_text[0] != '\0'
                                                ? std::string(error_text)
                                                : std::string(curl_easy_strerror(rc))));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace korvane::http

#include "core/setup/clone.hpp"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/base/debug.hpp"
#include "core/base/progress_line.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/setup/destination.hpp"

namespace korvane::clone {

namespace fs = std::filesystem;

namespace {

// The phases git reports while cloning, by a word of their label. The server's phases come
// first and can take seconds on a large repository before a single object arrives, so they
// are read from the lines git relays with "remote:" in front as well.
struct PhaseWord {
  const char* word;
  const char* phase;
  bool counts_alone;  // also reported as a bare running count, without a percentage
};
constexpr PhaseWord kPhases[] = {
    {"enumerating", "enumerating", true}, {"counting", "counting", true},
    {"compressing", "compressing", false}, {"receiving", "receiving", false},
    {"resolving", "resolving", false},     {"updating files", "updating", false},
};

}  // namespace

std::optional<CloneProgress> parse_git_clone_progress(std::string_view line) {
  line = text::trim(line);
  if (text::lower_for_match(line.substr(0, 7)) == "remote:") line = line.substr(7);
  const auto parsed = progress_line::parse(line);
  if (!parsed) return std::nullopt;

  const PhaseWord* found = nullptr;
  for (const auto& p : kPhases) {
    if (parsed->label.find(p.word) != std::string::npos) {
      found = &p;
      break;
    }
  }
  if (!found) return std::nullopt;
  // "Enumerating objects: 1234" while the server still walks, "…: 1234, done." at its end:
  // a count with no total yet.
  if (!parsed->percent) {
    if (!found->counts_alone) return std::nullopt;
    return CloneProgress{found->phase, 0, parsed->current, 0};
  }
  return CloneProgress{found->phase, *parsed->percent, parsed->current, parsed->total};
}

std::vector<CloneProgress> ProgressThrottle::offer(const CloneProgress& p, Clock::time_point now) {
  std::vector<CloneProgress> out;
  if (last_sent_ && *last_sent_ == p) {
    held_.reset();  // the state shown is the newest again
    return out;
  }
  const bool new_phase = !last_sent_ || last_sent_->phase != p.phase;
  if (new_phase || !last_time_ || now - *last_time_ >= interval_) {
    if (new_phase && held_) out.push_back(std::move(*held_));
    held_.reset();
    out.push_back(p);
    last_sent_ = p;
    last_time_ = now;
    return out;
  }
  held_ = p;
  return out;
}

std::optional<ProgressThrottle::Clock::time_point> ProgressThrottle::held_until() const {
  if (!held_ || !last_time_) return std::nullopt;
  return *last_time_ + interval_;
}

std::optional<CloneProgress> ProgressThrottle::due(Clock::time_point now) {
  if (!held_ || (last_time_ && now - *last_time_ < interval_)) return std::nullopt;
  last_sent_ = held_;
  last_time_ = now;
  auto out = std::move(held_);
  held_.reset();
  return out;
}

std::optional<CloneProgress> ProgressThrottle::flush() {
  if (!held_) return std::nullopt;
  last_sent_ = held_;
  auto out = std::move(held_);
  held_.reset();
  return out;
}

namespace {

bool option_like(std::string_view s) { return !s.empty() && s.front() == '-'; }

}  // namespace

std::optional<std::string> check_request(const CloneRequest& request) {
  // "--" already keeps these positional; refusing them as well keeps a text such as
  // "--upload-pack=…" from reaching git in any position.
  if (option_like(request.url)) return std::string("Invalid repository URL: it must not begin with \"-\"");
  if (auto refusal = destination::refuse_local_path("destination", request.destination)) {
    return refusal;
  }
  if (request.branch && option_like(*request.branch)) return "Invalid branch name: " + *request.branch;
  if (request.url.find('\0') != std::string::npos ||
      (request.branch && request.branch->find('\0') != std::string::npos)) {
    return std::string("Invalid argument: a text holds a NUL byte");
  }
  return std::nullopt;
}

namespace {

git::Command clone_command(const CloneRequest& request) {
  git::Command command{"clone"};
  command.flag("--progress");
  if (request.shallow) {
    command.flag("--depth").arg(std::to_string(request.depth.value_or(kDefaultDepth)));
  }
  if (request.branch) command.flag("--branch").arg(*request.branch);
  command.end_of_options_dashdash().arg(request.url).arg(request.destination);
  return command;
}

}  // namespace

std::vector<std::string> clone_arguments(const CloneRequest& request) {
  return clone_command(request).argv();
}

namespace {

// ---- running clones, by destination ----

struct Running {
  git::CancelToken stop;
};

struct Registry {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Running, std::less<>> running;
};

// Never destroyed: a clone may still end while static destructors run at exit.
Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

// One spelling per directory, so two texts for one destination meet in the registry.
std::string destination_key(std::string_view destination) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(destination), ec);
  if (ec) absolute = fs::path(destination);
  std::string key = absolute.lexically_normal().string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

class Registration {
 public:
  explicit Registration(std::string key) : key_(std::move(key)) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.running.erase(key_);
    r.changed.notify_all();
  }

 private:
  std::string key_;
};

// ---- the destination before and after ----

enum class Before { Missing, EmptyDirectory, Occupied };

Before look_before(const std::string& destination) {
  if (destination.empty()) return Before::Occupied;
  struct stat st {};
  if (::lstat(destination.c_str(), &st) != 0) {
    return errno == ENOENT ? Before::Missing : Before::Occupied;
  }
  std::error_code ec;
  if (!fs::is_directory(destination, ec) || ec) return Before::Occupied;
  return fs::is_empty(destination, ec) && !ec ? Before::EmptyDirectory : Before::Occupied;
}

// Takes away what the failed clone left: the whole directory when git made it, the
// entries inside when it was an empty directory before. remove_all never follows a link,
// so nothing outside the destination goes.
void clean_up(const std::string& destination, Before before) {
  std::error_code ec;
  if (before == Before::Missing) {
    struct stat st {};
    if (::lstat(destination.c_str(), &st) == 0) fs::remove_all(destination, ec);
  } else if (before == Before::EmptyDirectory) {
    for (fs::directory_iterator it(destination, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code one;
      fs::remove_all(it->path(), one);
    }
  }
  if (ec) debug::debug_log("clone", "clean-up of a failed clone incomplete: " + ec.message());
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out.push_back(' ');
    out += a;
  }
  return out;
}

std::string resolved_path(const std::string& destination) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(destination, ec);
  if (ec) return destination;
  return text::utf8_lossy(canonical.string());
}

// git's words on a failed clone, without its progress: from its first error line on when
// it wrote one (the hints after it belong to the reason), else everything. Only the end is
// kept, so a chatty remote cannot fill the answer.
class FailureReason {
 public:
  void offer(std::string_view line) {
    if (line.starts_with("Cloning into")) return;
    if (!first_error_ && (line.starts_with("fatal:") || line.starts_with("error:"))) {
      lines_.clear();
      first_error_ = true;
    }
    if (lines_.size() == kKeep) lines_.erase(lines_.begin());
    lines_.emplace_back(line);
  }
  std::string text() const {
    std::string out;
    for (const auto& l : lines_) {
      if (!out.empty()) out.push_back('\n');
      out += l;
    }
    return git::redact_secrets(out);
  }

 private:
  static constexpr std::size_t kKeep = 20;
  std::vector<std::string> lines_;
  bool first_error_ = false;
};

void set_up_lfs_pointers(const std::string& destination) {
  // Later checkouts leave LFS files as pointers too; the clone stands without it.
  git::RunOptions options;
  options.name = "lfs install";
  (void)git::run(destination, git::Command{"lfs", "install"}.flags(
                                  {"--skip-smudge", "--local", "--force"}),
                 options);
}

}  // namespace

// GCC 12 at -O2 takes the optional error in CloneEnd for read before it is set (a known false
// positive of -Wmaybe-uninitialized with std::optional members).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Expected<CloneEnd, ServiceError> run_clone(
    const CloneRequest& request, const std::function<void(const CloneProgress&)>& on_progress) {
  if (auto refusal = check_request(request)) return unexpected(ServiceError(std::move(*refusal)));

  const std::string key = destination_key(request.destination);
  Running running;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // Two gits filling one directory would corrupt each other, and the loser's clean-up
    // would remove the winner's work.
    if (!r.running.emplace(key, running).second) {
      return unexpected(ServiceError("A clone into " + request.destination + " is already running"));
    }
  }
  Registration registration(key);
  const Before before = look_before(request.destination);

  // Where the URL check runs, so a URL means the same to both; a clone talks to a remote,
  // so it gets the stall limit of network runs and the transports the check allows.
  const std::string dir = git::neutral_directory();
  git::RunOptions options = git::network_options(dir, "clone");
  git::allow_typed_url_protocols(options);
  if (request.skip_lfs) options.env.emplace_back("GIT_LFS_SKIP_SMUDGE", "1");
  // The exit code is the answer the page shows.
  options.accept = git::every_exit_code();
  // The stop ends git's whole process group: helpers (upload-pack, ssh, index-pack) go
  // with it.
  options.cancel = running.stop;
  FailureReason reason;
  options.on_stderr_line = [&](std::string_view line) {
    if (auto p = parse_git_clone_progress(line)) {
      on_progress(*p);
    } else {
      reason.offer(line);
    }
  };

  const git::Command command = clone_command(request);
  auto ran = git::run(dir, command, options);
  CloneEnd end;
  if (!ran) {
    // Stopped (cancel_clone, a limit) or killed: git did not end by itself. The runner has
    // logged why; a remote that stopped answering is the error the page shows.
    end.exit_code = -1;
    if (!running.stop.cancelled() && ran.error().kind() == GitErrorKind::Network) {
      end.error = std::move(ran).error();
    }
  } else {
    end.exit_code = ran->exit_code;
    end.success = ran->exit_code == 0;
    if (!end.success) end.reason = reason.text();
  }

  if (!end.success) {
    // The runner waited for git and its helpers: the directory is nobody else's now.
    clean_up(request.destination, before);
    debug::debug_log("git-cmd", "git clone \xE2\x80\x94 FAILED",
                     {{"args", git::redact_secrets(joined(command.argv()))},
                      {"code", std::to_string(end.exit_code)}});
    return end;
  }
  if (request.skip_lfs) set_up_lfs_pointers(request.destination);
  end.path = resolved_path(request.destination);
  return end;
}
#pragma GCC diagnostic pop

bool cancel_clone(std::string_view destination) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.running.find(destination_key(destination));
  if (it == r.running.end()) return false;
  it->second.stop.cancel();
  return true;
}

void stop_all_clones(std::chrono::milliseconds wait) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  for (auto& [key, running] : r.running) running.stop.cancel();
  r.changed.wait_for(lock, wait, [&] { return r.running.empty(); });
}

}  // namespace korvane::clone

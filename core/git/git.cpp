#include "core/git/git.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "core/base/debug.hpp"
#include "core/base/text.hpp"
#include "core/git/bin_resolver.hpp"
#include "core/git/git_parsers.hpp"
#include "core/git/process.hpp"

namespace korvane::git {
namespace {

// The prepared child for a git run in `repo`: program, arguments, working directory and
// git's environment. Only run_argv starts it, so every git run gets the same environment,
// limits, logging and classification.
process::Spec build_git_command(std::string_view repo, const Args& args) {
  process::Spec spec;
  spec.program = git_binary();
  // Paths come back raw (no C-quoting of non-ASCII names), whatever the user configured.
  spec.args.reserve(args.size() + 2);
  spec.args.push_back("-c");
  spec.args.push_back("core.quotePath=false");
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.cwd = std::string(repo);
  spec.env = {
      {"PATH", enriched_path()},
      {"GIT_OPTIONAL_LOCKS", "0"},
      // Error classification and parsers read git's English texts.
      {"LC_ALL", "C.UTF-8"},
      {"LANGUAGE", std::nullopt},
      // There is no terminal to answer a prompt; a prompt on the launching terminal would
      // hang the command forever. Credential helpers and askpass programs still work.
      {"GIT_TERMINAL_PROMPT", "0"},
  };
  return spec;
}

// The options every run gets after its subcommand words, whatever its caller built. A diff
// the program reads is git's own: never the output of a program named by diff.external or
// GIT_EXTERNAL_DIFF, and of the stored bytes rather than a textconv driver's rendering.
// Both would run a program the configuration chose, and what it printed would be parsed
// as git's text. They come before the caller's options, so a view that asks for text
// conversion with "--textconv" still gets it (git takes the last of the two).
Args with_implied_options(Args argv) {
  // Command::argv() starts with "--literal-pathspecs" and "-c key=value" pairs.
  std::size_t at = 0;
  while (at < argv.size() && (argv[at] == "--literal-pathspecs" || argv[at] == "-c")) {
    at += argv[at] == "-c" ? 2 : 1;
  }
  if (at >= argv.size()) return argv;
  const std::string_view first = argv[at];
  Args implied;
  std::size_t words = 1;
  if (first == "stash") {
    if (at + 1 < argv.size() && argv[at + 1] == "show") {
      implied = {"--no-ext-diff", "--no-textconv"};
      words = 2;
    }
  } else if (first == "diff" || first == "diff-tree" || first == "diff-index" ||
             first == "diff-files" || first == "show" || first == "log" ||
             first == "whatchanged" || first == "format-patch") {
    implied = {"--no-ext-diff", "--no-textconv"};
  } else if (first == "blame" || first == "annotate") {
    implied = {"--no-textconv"};  // converts text by default; runs no external diff
  }
  argv.insert(argv.begin() + static_cast<std::ptrdiff_t>(at + words), implied.begin(),
              implied.end());
  return argv;
}

// 0 while no NetworkStallForTests lives.
std::atomic<std::int64_t> g_test_stall_ms{0};

// The last path component after trailing slashes are removed; "" for "/".
std::string repo_label(std::string_view repo) {
  while (!repo.empty() && repo.back() == '/') repo.remove_suffix(1);
  const auto slash = repo.rfind('/');
  return std::string(slash == std::string_view::npos ? repo : repo.substr(slash + 1));
}

std::string join_args(const Args& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out.push_back(' ');
    out += args[i];
  }
  return out;
}

std::string failure_message(const process::Output& o) {
  // git prints some refusals ("nothing to commit", merge conflicts) on standard output
  // only; an empty "git failed: " would tell the user nothing.
  const std::string& raw = o.err.empty() ? o.out : o.err;
  std::string said = "git failed: ";
  // A killed git often leaves nothing on either stream; what ended it is the answer then.
  if (o.term_signal != 0) {
    const char* abbrev = sigabbrev_np(o.term_signal);
    said += "git was killed by signal " + std::to_string(o.term_signal);
    if (abbrev != nullptr) said += std::string(" (SIG") + abbrev + ")";
    if (!raw.empty()) said += ": ";
  }
  // git repeats an address in some failures ("unable to access 'https://user:token@…'"), and
  // this message reaches pages, events and logs.
  return redact_secrets(strip_ansi(said + text::utf8_lossy(raw)));
}

std::string seconds_text(std::chrono::milliseconds ms) {
  return std::to_string((ms.count() + 999) / 1000) + " s";
}

// The failure of a run that ended without git's own answer.
GitError stopped_run(const process::Failure& f, const std::string& name,
                     const RunOptions& options) {
  switch (f.stage) {
    case process::Stage::Spawn:
      return GitError::from_message("Failed to run git (" + git_binary() + "): " + f.os_text);
    case process::Stage::Write:
      return GitError::from_message("Failed to write to git stdin: " + f.os_text);
    case process::Stage::Wait:
      return GitError::from_message("Failed to wait for git: " + f.os_text);
    case process::Stage::TimedOut:
      return GitError::described(GitErrorKind::Network,
                                 "git " + name + " timed out after " + seconds_text(*options.timeout));
    case process::Stage::Stalled:
      return GitError::described(GitErrorKind::Network, "git " + name + " timed out: no answer for " +
                                                            seconds_text(*options.stall));
    case process::Stage::Cancelled:
      return GitError::described(GitErrorKind::Failed, "git " + name + " was cancelled");
  }
  return GitError::other("git " + name + " failed");
}

// The body of every run: argv is everything after the executable.
GitResult<Output> run_argv(std::string_view repo, const Args& argv, const RunOptions& options,
                           std::string_view name_fallback) {
  const auto start = std::chrono::steady_clock::now();
  const std::string name = !options.name.empty() ? options.name : std::string(name_fallback);

  process::Spec spec = build_git_command(repo, argv);
  for (const auto& [k, v] : options.env) spec.env.emplace_back(k, v);
  spec.input = options.input;
  spec.timeout = options.timeout;
  spec.stall = options.stall;
  if (options.cancel) spec.cancel = options.cancel->flag();
  spec.local_only = options.local_only;
  spec.on_output = options.on_stdout;
  text::LineCutter stderr_lines;
  if (options.on_stderr || options.on_stderr_line) {
    spec.on_error = [&options, &stderr_lines](std::string_view piece) {
      if (options.on_stderr) options.on_stderr(piece);
      if (options.on_stderr_line) stderr_lines.feed(piece, options.on_stderr_line);
    };
  }

  auto res = process::run(spec);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::optional<GitError> failure;
  Output o;
  if (!res) {
    std::error_code ec;
    if (res.error().stage == process::Stage::Spawn && !repo.empty() &&
        !std::filesystem::is_directory(std::filesystem::path(repo), ec)) {
      // git never started because its folder is not there: that is the user's answer, not
      // "Failed to run git", which reads as if git were missing.
      failure = GitError::not_a_repository(std::string(repo));
    } else {
      failure = stopped_run(res.error(), name, options);
    }
  } else {
    o.exit_code = res->term_signal ? 128 + res->term_signal : res->exit_code;
    o.stopped = res->stopped;
    // A run the reader stopped was killed by us: it had what it needed.
    const bool accepted =
        res->stopped ||
        (res->term_signal == 0 && std::find(options.accept.begin(), options.accept.end(),
                                            res->exit_code) != options.accept.end());
    // The message is read from what git printed before that moves into the Output.
    if (!accepted) {
      if (cli_parse::reports_missing_identity(res->err)) {
        failure = GitError::identity_not_set();
      } else {
        failure = GitError::from_message(failure_message(*res));
      }
    }
    o.out = std::move(res->out);
    o.err = std::move(res->err);
  }

  if (debug::enabled() && (failure || ms > 50)) {
    debug::Fields fields{{"repo", repo_label(repo)},
                         {"args", redact_secrets(join_args(argv))},
                         {"ms", std::to_string(ms)}};
    std::string msg = "git " + name;
    if (options.input) {
      msg += " (stdin)";
    } else if (!options.env.empty()) {
      msg += " (env)";
    }
    if (failure) {
      msg += " \xE2\x80\x94 FAILED";
      fields.emplace_back("error", redact_secrets(failure->message()));
    }
    debug::debug_log("git-cmd", msg, fields);
  }
  if (failure) return unexpected(std::move(*failure));
  return o;
}

}  // namespace

// Never destroyed, like the error rules: runs on pool threads can outlive static destructors.
const std::string& git_binary() {
  static const auto* const binary = new std::string(
      text::utf8_lossy(bin_resolver::resolve(bin_resolver::BinaryKind::Git).path.string()));
  return *binary;
}

std::string enriched_path() { return bin_resolver::probe_path(); }

GitResult<Output> run(std::string_view repo, const Command& command, const RunOptions& options) {
  if (const auto& refusal = command.refusal()) return unexpected(GitError::other(*refusal));
  return run_argv(repo, with_implied_options(command.argv()), options, command.subcommand());
}

GitResult<std::string> output(std::string_view repo, const Command& command,
                              const RunOptions& options) {
  auto r = run(repo, command, options);
  if (!r) return unexpected(std::move(r).error());
  return std::move(r->out);
}

std::vector<int> every_exit_code() {
  std::vector<int> codes(256);
  for (int i = 0; i < 256; ++i) codes[static_cast<std::size_t>(i)] = i;
  return codes;
}

NetworkStallForTests::NetworkStallForTests(std::chrono::milliseconds stall) {
  g_test_stall_ms.store(stall.count());
}

NetworkStallForTests::~NetworkStallForTests() { g_test_stall_ms.store(0); }

std::string neutral_directory() {
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/") : dir.string();
}

RunOptions network_options(std::string_view repo, std::string name) {
  RunOptions options;
  options.name = std::move(name);
  const std::int64_t test_stall = g_test_stall_ms.load();
  std::chrono::milliseconds stall = kNetworkStall;
  if (test_stall > 0) stall = std::chrono::milliseconds(test_stall);
  RunOptions lookup;
  lookup.accept = {0, 1};  // 1: not set
  auto configured = output(
      repo, Command{"config"}.flags({"--get", "--type=int"}).arg("korvane.networkStallSeconds"),
      lookup);
  if (configured) {
    const auto value = text::trim(*configured);
    long long seconds = 0;
    for (char c : value) {
      if (c < '0' || c > '9' || seconds > 1'000'000) {
        seconds = 0;
        break;
      }
      seconds = seconds * 10 + (c - '0');
    }
    if (std::chrono::seconds(seconds) > stall) stall = std::chrono::seconds(seconds);
  }
  options.stall = stall;
  return options;
}

void allow_typed_url_protocols(RunOptions& options) {
  options.env.emplace_back("GIT_ALLOW_PROTOCOL", kTypedUrlProtocols);
}

std::string strip_ansi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool in_seq = false;
  for (char c : s) {
    if (in_seq) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) in_seq = false;
      continue;
    }
    if (c == '\x1b') {
      in_seq = true;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

bool is_git_repo(std::string_view path) {
  // Never destroyed: pool threads (auto-fetch) may still ask while static destructors run.
  static auto* mu = new std::mutex();
  static auto* known = new std::set<std::string, std::less<>>();
  {
    std::lock_guard lock(*mu);
    if (known->find(path) != known->end()) return true;
  }
  if (!run(path, Command{"rev-parse"}.flag("--is-inside-work-tree"))) return false;
  std::lock_guard lock(*mu);
  known->emplace(path);
  return true;
}

namespace {

// "user:token@host" without a scheme, as git prints it in some errors ("unable to look up
// user:token@host"): a run of non-blank characters holding ":" before an "@" and no "/".
// "git@host:path" (no ":" before the "@") and e-mail addresses are left alone.
std::string redact_bare_userinfo(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t start = 0;  // first character of the current word
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ' ' || c == '\n' || c == '\t' || c == '\'' || c == '"' || c == '(' || c == '<') {
      out.append(s.substr(start, i + 1 - start));
      start = i + 1;
      continue;
    }
    if (c != '@') continue;
    const std::string_view user = s.substr(start, i - start);
    if (user.find(':') != std::string_view::npos && user.find('/') == std::string_view::npos &&
        user != "***") {
      out.append("***");
    } else {
      out.append(user);
    }
    start = i;  // the "@" and the host stay
  }
  out.append(s.substr(start));
  return out;
}

}  // namespace

std::string redact_secrets(std::string_view input) {
  const std::string bare = redact_bare_userinfo(input);
  const std::string_view s = bare;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  std::string lower(s);  // ASCII only, so indexes match those of s
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (i < s.size()) {
    // "scheme://userinfo@host": drop the userinfo.
    const auto scheme_end = s.find("://", i);
    const auto auth = lower.find("authorization:", i);
    if (scheme_end == std::string_view::npos && auth == std::string::npos) {
      out.append(s.substr(i));
      break;
    }
    if (auth != std::string::npos && (scheme_end == std::string_view::npos || auth < scheme_end)) {
      // Keep the header name; hide the value: one word, or a scheme and its credentials.
      const auto value_start = auth + std::string_view("authorization:").size();
      out.append(s.substr(i, value_start - i));
      out.append(" ***");
      const auto word_end = [&](std::size_t p) {
        while (p < s.size() && s[p] == ' ') ++p;
        const std::size_t b = p;
        while (p < s.size() && s[p] != ' ' && s[p] != '\n') ++p;
        return std::pair{b, p};
      };
      auto [w1, end] = word_end(value_start);
      const std::string scheme = lower.substr(w1, end - w1);
      if (scheme == "bearer" || scheme == "basic" || scheme == "token") end = word_end(end).second;
      i = end;
      continue;
    }
    const auto host_start = scheme_end + 3;
    std::size_t host_end = host_start;
    while (host_end < s.size() && s[host_end] != '/' && s[host_end] != ' ' && s[host_end] != '\n' &&
           s[host_end] != '\'' && s[host_end] != '"' && s[host_end] != '?' && s[host_end] != '#') {
      ++host_end;
    }
    const auto at = s.rfind('@', host_end == 0 ? 0 : host_end - 1);
    out.append(s.substr(i, host_start - i));
    if (at != std::string_view::npos && at >= host_start && at < host_end) {
      out.append("***");
      out.append(s.substr(at, host_end - at));
    } else {
      out.append(s.substr(host_start, host_end - host_start));
    }
    i = host_end;
  }
  return out;
}

namespace {

// An address cut around its user information: "https://" + "user:tok" + "@" + "host/path",
// or for the scp-like form "" + "user:tok" + "@" + "host:path".
struct AddressParts {
  std::string_view prefix;
  std::optional<std::string_view> userinfo;
  std::string_view rest;  // after the "@", or after the prefix when there is no user
  std::string_view host;  // the start of rest that names the host (and port)
};

AddressParts address_parts(std::string_view url) {
  AddressParts p;
  std::size_t start = 0;
  bool scheme = false;
  if (const auto sep = url.find("://"); sep != std::string_view::npos) {
    start = sep + 3;
    scheme = true;
  }
  p.prefix = url.substr(0, start);
  const auto authority_end = std::min(url.find_first_of(scheme ? "/?#" : "/", start), url.size());
  const auto at = url.substr(0, authority_end).rfind('@');
  std::size_t rest_start = start;
  if (at != std::string_view::npos && at >= start) {
    p.userinfo = url.substr(start, at - start);
    rest_start = at + 1;
  }
  p.rest = url.substr(rest_start);
  const auto host_end = scheme ? p.rest.find_first_of("/?#") : p.rest.find(':');
  p.host = p.rest.substr(0, std::min(host_end, p.rest.size()));
  return p;
}

bool same_ascii_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> restore_masked_userinfo(std::string_view edited,
                                                   std::string_view stored) {
  const AddressParts e = address_parts(edited);
  if (e.userinfo != std::string_view("***")) return std::string(edited);
  const AddressParts s = address_parts(stored);
  if (!s.userinfo || s.userinfo->empty() || *s.userinfo == "***" ||
      !same_ascii_text(e.prefix, s.prefix) || !same_ascii_text(e.host, s.host)) {
    return std::nullopt;
  }
  std::string out(e.prefix);
  out.append(*s.userinfo);
  out.push_back('@');
  out.append(e.rest);
  return out;
}

}  // namespace korvane::git

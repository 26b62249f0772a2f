#include "core/git.hpp"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>

#include "core/bin_resolver.hpp"
#include "core/debug.hpp"
#include "core/text.hpp"

namespace korvane::git {
namespace {

enum class Variant { Plain, Env, Stdin };

std::string label_suffix(Variant v) {
  switch (v) {
    case Variant::Plain: return "";
    case Variant::Env: return " (env)";
    case Variant::Stdin: return " (stdin)";
  }
  return "";
}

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
  return strip_ansi("git failed: " + text::utf8_lossy(raw));
}

// Runs git and logs; the shared body of every run_git variant.
Expected<Completed, std::string> run(std::string_view repo, const Args& args, Variant variant,
                                     const EnvPairs* env, std::optional<std::string_view> input) {
  const auto start = std::chrono::steady_clock::now();
  const std::string sub = args.empty() ? "?" : args.front();

  process::Spec spec = build_git_command(repo, args);
  if (env) {
    for (const auto& [k, v] : *env) spec.env.emplace_back(k, v);
  }
  spec.input = input;

  auto res = process::run(spec);
  if (!res) {
    const auto& f = res.error();
    switch (f.stage) {
      case process::Stage::Spawn:
        return unexpected("Failed to run git (" + git_binary() + "): " + f.os_text);
      case process::Stage::Write:
        return unexpected("Failed to write to git stdin: " + f.os_text);
      case process::Stage::Wait:
        return unexpected("Failed to wait for git: " + f.os_text);
    }
  }
  process::Output& o = *res;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();

  Completed c;
  c.ok = o.success();
  if (!c.ok) c.message = failure_message(o);
  // Output that is UTF-8 already, nearly all of it, is moved rather than copied: a diff or a
  // file's content can run to tens of megabytes.
  const auto take = [](std::string& s) {
    return text::is_valid_utf8(s) ? std::move(s) : text::utf8_lossy(s);
  };
  c.out = take(o.out);
  c.err = take(o.err);

  if (debug::enabled() && (!c.ok || ms > 50)) {
    debug::Fields fields{{"repo", repo_label(repo)},
                         {"args", redact_secrets(join_args(args))},
                         {"ms", std::to_string(ms)}};
    std::string msg = "git " + sub + label_suffix(variant);
    if (!c.ok) {
      msg += " \xE2\x80\x94 FAILED";
      fields.emplace_back("error", redact_secrets(c.message));
    }
    debug::debug_log("git-cmd", msg, fields);
  }
  return c;
}

RunResult to_result(Expected<Completed, std::string> r, bool trimmed) {
  if (!r) return unexpected(std::move(r).error());
  Completed& c = *r;
  if (!c.ok) return unexpected(std::move(c.message));
  if (trimmed) return std::string(text::trim(c.out));
  return std::move(c.out);
}

}  // namespace

const std::string& git_binary() {
  static const std::string binary =
      text::utf8_lossy(bin_resolver::resolve(bin_resolver::BinaryKind::Git).path.string());
  return binary;
}

std::string enriched_path() { return bin_resolver::probe_path(); }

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

RunResult run_git(std::string_view repo, const Args& args) {
  return to_result(run(repo, args, Variant::Plain, nullptr, std::nullopt), false);
}
RunResult run_git_trimmed(std::string_view repo, const Args& args) {
  return to_result(run(repo, args, Variant::Plain, nullptr, std::nullopt), true);
}
RunResult run_git_with_env(std::string_view repo, const Args& args, const EnvPairs& env) {
  return to_result(run(repo, args, Variant::Env, &env, std::nullopt), false);
}
RunResult run_git_with_env_trimmed(std::string_view repo, const Args& args, const EnvPairs& env) {
  return to_result(run(repo, args, Variant::Env, &env, std::nullopt), true);
}
RunResult run_git_with_stdin(std::string_view repo, const Args& args, std::string_view input) {
  return to_result(run(repo, args, Variant::Stdin, nullptr, input), false);
}
RunResult run_git_with_stdin_trimmed(std::string_view repo, const Args& args,
                                     std::string_view input) {
  return to_result(run(repo, args, Variant::Stdin, nullptr, input), true);
}

Expected<Completed, std::string> run_git_full(std::string_view repo, const Args& args) {
  return run(repo, args, Variant::Plain, nullptr, std::nullopt);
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
  static std::mutex mu;
  static std::set<std::string, std::less<>> known;
  {
    std::lock_guard lock(mu);
    if (known.find(path) != known.end()) return true;
  }
  if (!run_git_trimmed(path, {"rev-parse", "--is-inside-work-tree"})) return false;
  std::lock_guard lock(mu);
  known.emplace(path);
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

}  // namespace korvane::git

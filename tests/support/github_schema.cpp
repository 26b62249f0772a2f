/*
 * Decides whether GitHub would accept a request, and builds the refusal if not. GraphQL bodies go
 * as single lines to a node child process, which answers each with one line holding an errors
 * array; REST requests are compared with path templates loaded once from a JSON file. Both paths
 * meet in the refusal function, where an empty result means the request may go on to its scripted
 * answer. The child and the path table are created on first use and shared by the whole process,
 * so access to the child is serialised by a mutex.
 */
#include "tests/support/github_schema.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#if !defined(KORVANE_NODE) || !defined(KORVANE_UI_NODE_MODULES) || \
    !defined(KORVANE_GRAPHQL_JUDGE) || !defined(KORVANE_GITHUB_REST_PATHS)
#error "the build names node, the page's node_modules, the GraphQL judge and GitHub's REST paths"
#endif

extern char** environ;

namespace korvane::testing {

namespace {

using nlohmann::json;

// A sanitizer run on a loaded two-core machine may keep the child waiting; a dead one never
// answers, so the wait is bounded.
constexpr int kAnswerTimeoutMs = 120'000;

// The node child: one request body per line out, one verdict per line back. Started at the
// first question, and kept for the life of the test process; its stdin closes at exit, which
// ends it.
class Judge {
 public:
  // The order matters: closing the child's stdin is what tells it to end, and waitpid without a
  // time limit would block if that pipe were still open.
  ~Judge() {
    if (to_child_ >= 0) ::close(to_child_);
    if (from_child_ >= 0) ::close(from_child_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  // The verdict line for one body, or why there is none.
  bool ask(const std::string& line, std::string& answer) {
    // The lock covers the whole exchange, write and read, since answers carry no id and are
    // matched to questions only by order.
    std::lock_guard lock(mutex_);
    // A failure is permanent. After a timeout, for example, a late verdict could otherwise be read
    // as the answer to the next question.
    if (!broken_.empty()) return failed(answer);
    if (pid_ <= 0 && !start()) return failed(answer);
    if (!write_all(line + "\n")) {
      broken_ = std::string("cannot write to the GraphQL judge: ") + std::strerror(errno);
      return failed(answer);
    }
    return read_line(answer) || failed(answer);
  }

 private:
  bool failed(std::string& answer) const {
    answer = broken_;
    return false;
  }

  bool start() {
    // A child that died makes writes fail with EPIPE instead of ending the test process.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 copies on descriptors
    // 0 and 1 lose the flag and stay open. If the child inherited the write end of its own stdin,
    // it would never see end of input and the destructor would wait forever.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      broken_ = std::string("cannot make pipes for the GraphQL judge: ") + std::strerror(errno);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {KORVANE_NODE, KORVANE_GRAPHQL_JUDGE, KORVANE_UI_NODE_MODULES, nullptr};
    const int rc = ::posix_spawn(&pid_, KORVANE_NODE, &actions, nullptr,
                                 const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent's ends are stored before the result is checked, so the destructor closes them
    // even when the spawn failed.
    to_child_ = in[1];
    from_child_ = out[0];
    if (rc != 0) {
      // Zero marks that there is no child, so the destructor does not wait for one.
      pid_ = 0;
      broken_ = std::string("cannot start ") + KORVANE_NODE + ": " + std::strerror(rc);
      return false;
    }
    return true;
  }

  bool write_all(std::string_view text) {
    // A pipe may take only part of a large request, so the loop drops what was written and sends
    // the rest.
    while (!text.empty()) {
      const ssize_t n = ::write(to_child_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool read_line(std::string& line) {
    while (true) {
      // Buffered bytes are searched before waiting, because one read may bring part of a line or
      // more than one. Whatever follows the newline stays for the next call.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      // The time limit applies to each wait, not to the whole answer: it starts again after every
      // chunk that arrives.
      pollfd p{from_child_, POLLIN, 0};
      const int ready = ::poll(&p, 1, kAnswerTimeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        broken_ = "the GraphQL judge gave no answer in time";
        return false;
      }
      char chunk[65536];
      const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        broken_ = "the GraphQL judge ended (see its output above)";
        return false;
      }
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::mutex mutex_;
  pid_t pid_ = 0;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  std::string broken_;
};

Judge& judge() {
  // Constructing the object starts no process; the first question does. Its destructor runs at
  // normal process exit.
  static Judge instance;
  return instance;
}

// method → path templates, each split at "/".
using RestTable = std::map<std::string, std::vector<std::vector<std::string>>>;

// Empty segments are kept: "/a/b" gives "", "a", "b", and "/a/" gives "", "a", "". Templates and
// requests are split the same way, so the leading empty segment lines up.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    out.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

const RestTable& rest_table() {
  static const RestTable table = [] {
    RestTable out;
    std::ifstream in(KORVANE_GITHUB_REST_PATHS, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const json paths = json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Without exceptions a parse error yields a discarded value, which is not an object, so a
    // missing, empty or malformed file ends here. The table then stays empty for the rest of the
    // process and no REST path is listed.
    if (!paths.is_object()) {
      ADD_FAILURE() << "cannot read GitHub's REST paths from " << KORVANE_GITHUB_REST_PATHS;
      return out;
    }
    for (const auto& [method, list] : paths.items()) {
      for (const auto& path : list) out[method].push_back(split_path(path.get<std::string>()));
    }
    // Organisation billing for Actions and shared storage: GitHub's description no longer
    // lists them, GitHub still answers them, and the overview reads them.
    out["get"].push_back(split_path("/orgs/{org}/settings/billing/actions"));
    out["get"].push_back(split_path("/orgs/{org}/settings/billing/shared-storage"));
    return out;
  }();
  return table;
}

// A parameter is one segment, except a file path or a ref (heads/main) at the template's end.
bool matches(const std::vector<std::string>& templ, const std::vector<std::string>& segments) {
  if (segments.size() < templ.size()) return false;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    const std::string& part = templ[i];
    const bool parameter = part.size() > 2 && part.front() == '{' && part.back() == '}';
    if (!parameter && part != segments[i]) return false;
    if (parameter && segments[i].empty()) return false;
    // "/repos/{owner}/{repo}/contents/{path}" has 6 segments and "/repos/o/r/contents/src/a.cpp"
    // has 7. At the last template segment the parameter takes "src" and everything after it, so
    // the lengths need not agree.
    if (parameter && i + 1 == templ.size() && (part == "{path}" || part == "{ref}")) return true;
  }
  return segments.size() == templ.size();
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

}  // namespace

json graphql_errors(const json& body) {
  std::string answer;
  // The compact dump escapes line breaks inside strings, so a multi-line query still travels as
  // one line. Invalid UTF-8 is replaced, where the default handler would throw.
  if (!judge().ask(body.dump(-1, ' ', false, json::error_handler_t::replace), answer)) {
    ADD_FAILURE() << answer;
    return json::array();
  }
  const json verdict = json::parse(answer, nullptr, /*allow_exceptions=*/false);
  // A verdict of the wrong shape is a test failure, but the caller still gets an empty array and
  // treats the request as accepted.
  if (!verdict.is_object() || !verdict.contains("errors") || !verdict["errors"].is_array()) {
    ADD_FAILURE() << "the GraphQL judge answered: " << answer;
    return json::array();
  }
  return verdict["errors"];
}

// One error prints like "  message at 3:5 (explanation)". A missing message, line, column or
// explanation falls back to a default.
std::string describe_graphql_errors(const json& errors) {
  std::string out;
  for (const json& error : errors) {
    out += "  " + error.value("message", std::string("(no message)"));
    if (const auto at = error.find("locations"); at != error.end() && at->is_array()) {
      for (const json& l : *at) {
        out += " at " + std::to_string(l.value("line", 0)) + ":" + std::to_string(l.value("column", 0));
      }
    }
    if (const json* problems = error.contains("extensions") && error["extensions"].is_object() &&
                                       error["extensions"].contains("problems")
                                   ? &error["extensions"]["problems"]
                                   : nullptr) {
      for (const json& p : *problems) out += " (" + p.value("explanation", std::string()) + ")";
    }
    out += "\n";
  }
  return out;
}

bool rest_listed(std::string_view method, std::string_view path) {
  const auto& table = rest_table();
  // The table's method keys are lower case, so "GET" is looked up as "get".
  const auto it = table.find(lower(method));
  if (it == table.end()) return false;
  std::vector<std::string> segments = split_path(path);
  // GitHub's own Link headers name a repository by its id ("/repositories/1296269/issues?page=2"),
  // a route it keeps beside every /repos/{owner}/{repo} one.
  if (segments.size() > 3 && segments[1] == "repositories" && !segments[2].empty() &&
      segments[2].find_first_not_of("0123456789") == std::string::npos) {
    // For example "/repositories/1296269/issues" becomes "/repos/{owner}/{repo}/issues". The
    // placeholder texts serve as plain non-empty segments, which is all a parameter needs to
    // match.
    segments[1] = "repos";
    segments[2] = "{owner}";
    segments.insert(segments.begin() + 3, "{repo}");
  }
  for (const auto& templ : it->second) {
    if (matches(templ, segments)) return true;
  }
  return false;
}

std::optional<Response> github_refusal(const RecordedRequest& request, bool expected) {
  if (request.path == "/graphql") {
    if (request.method != "POST") return std::nullopt;
    const json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    // A body that is not JSON gets GitHub's own 400 from the stand-in's route.
    if (body.is_discarded()) return std::nullopt;
    const json errors = graphql_errors(body);
    if (errors.empty()) return std::nullopt;
    if (!expected) {
      ADD_FAILURE() << "GitHub would refuse this GraphQL request:\n"
                    << describe_graphql_errors(errors) << "the request: " << request.body;
    }
    // Status 200 is deliberate: GraphQL reports a rejected document in the body, so a client that
    // checks the status alone would miss it.
    return Response{200, {}, json{{"errors", errors}}.dump()};
  }
  if (rest_listed(request.method, request.path)) return std::nullopt;
  if (!expected) {
    ADD_FAILURE() << "GitHub's REST description has no " << request.method << " " << request.path;
  }
  return Response{404,
                  {},
                  R"({"message":"Not Found","documentation_url":"https://docs.github.com/rest","status":"404"})"};
}

void judge_as_github(HttpStub& stub) {
  // The default for expected stays false here, so each refusal also fails the running test.
  stub.set_gate([](const RecordedRequest& r) { return github_refusal(r); });
}

}  // namespace korvane::testing

// Hostile texts through every repository command, the way the page would send them.
//
// Which commands: every asynchronous command in the registry that reads `repoPath` first
// (the repository commands; the others keep the app's own settings and hand no text to
// git). Which parameters: every text parameter such a command reads, found by asking the
// command itself rather than from a list that would go stale. Handlers read their arguments
// in order and refuse the first that is missing or of the wrong type, without running, so
// offering values one refusal at a time names each required parameter and its type; an
// optional parameter is found by offering a number under every key name in kProbeKeys (a
// text parameter refuses it). The probing runs against a directory that does not exist, so
// no probe reaches a repository.
//
// Each text parameter then gets each hostile text (an option, pathspec magic, a path out of
// the repository, a shell substitution, a NUL byte, a newline, bytes that are not UTF-8)
// while the other parameters hold ordinary values, in a repository with a branch and a
// remote. Whatever the command, the answer must come, and be a success, a refusal or a
// clean error: no crash, no serialisation failure; nothing may run (the marker file stays
// absent), nothing outside the work tree may change, and no ref or remote may be created
// under a name git would read as an option.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/registry.hpp"
#include "tests/app/all_commands.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::app {
namespace {
namespace hostile_input_test {

using korvane::testing::all_commands;
namespace fs = std::filesystem;
using nlohmann::json;
using korvane::testing::TempRepo;

std::vector<std::string> async_commands() {
  std::vector<std::string> out;
  for (const auto name : all_commands().names()) {
    if (all_commands().find(name)->kind == CommandKind::Async) out.emplace_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Key names offered to find optional text parameters. A name here that no command reads
// costs nothing; a command's required parameters are found without it.
const std::vector<std::string> kProbeKeys = {
    "branch",   "branches", "name",       "remote",     "remoteBranch", "url",
    "path",     "filePath", "file",       "files",      "commitHash",   "revision",
    "message",  "newMessage", "stashRef", "source",     "onto",         "oldName",
    "newName",  "key",      "value",      "tag",        "target",       "upstream",
    "patch",    "content",  "resolution", "strategy",   "startPoint",   "base",
};

enum class Shape { Text, Texts };

struct Probe {
  bool repository_command = false;
  json payload = json::object();                // every key type-valid
  std::map<std::string, Shape> text_params;     // without repoPath
  std::map<std::string, std::string> words;     // a text parameter that takes one of a few words
  std::vector<std::string> trouble;             // refusals the probe could not read
};

// The first word of a refusal that lists the words a parameter takes ("invalid value:
// string \"x\", expected \"soft\", \"mixed\" or \"hard\""); none for any other reason.
std::optional<std::string> first_expected_word(const std::string& reason) {
  const std::string marker = ", expected \"";
  if (!reason.starts_with("invalid value: ")) return std::nullopt;
  const auto at = reason.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + marker.size();
  const auto end = reason.find('"', start);
  if (end == std::string::npos || end == start) return std::nullopt;
  return reason.substr(start, end - start);
}

struct Refusal {
  std::string key;
  std::string reason;
};

// The parameter and reason of an argument refusal (an INTERNAL error whose message is
// "invalid args `{key}` for command `{command}`: {reason}"); nothing for any other answer.
std::optional<Refusal> arg_refusal(const korvane::testing::RawAnswer& a) {
  if (a.ok || a.text.empty()) return std::nullopt;
  const json v = json::parse(a.text, nullptr, false);
  if (!v.is_object() || v.value("code", "") != "INTERNAL" || !v.contains("message") ||
      !v["message"].is_string()) {
    return std::nullopt;
  }
  const std::string text = v["message"].get<std::string>();
  const std::string head = "invalid args `";
  if (!text.starts_with(head)) return std::nullopt;
  const auto key_end = text.find('`', head.size());
  const auto reason_at = text.find("`: ", key_end + 1);
  if (key_end == std::string::npos || reason_at == std::string::npos) return std::nullopt;
  return Refusal{text.substr(head.size(), key_end - head.size()), text.substr(reason_at + 3)};
}

korvane::testing::RawAnswer send(const std::string& command, const std::string& payload_text) {
  korvane::testing::DispatchOptions options;
  options.timeout = std::chrono::seconds(60);
  options.unregistered = korvane::testing::Unregistered::Fail;
  return korvane::testing::dispatch_and_wait_raw(all_commands(), command, payload_text, options);
}

Probe probe(const std::string& command, const std::string& missing_repo) {
  Probe p;
  const auto first = arg_refusal(send(command, "{}"));
  if (!first || first->key != "repoPath") return p;
  p.repository_command = true;
  p.payload["repoPath"] = missing_repo;
  for (const auto& key : kProbeKeys) p.payload[key] = 7;
  std::set<std::string> seen;
  for (int round = 0; round < 100; ++round) {
    const auto refusal = arg_refusal(send(command, p.payload.dump()));
    if (!refusal) break;
    const std::string& key = refusal->key;
    const std::string& reason = refusal->reason;
    if (!seen.insert(key + "\n" + reason).second) {
      p.trouble.push_back(key + ": " + reason + " (again)");
      break;
    }
    json& value = p.payload[key];
    if (reason.find("missing required key") != std::string::npos) {
      value = "x";
      if (key != "repoPath") p.text_params[key] = Shape::Text;
    } else if (reason.ends_with("expected a string")) {
      const bool list = value.is_array();
      value = list ? json::array({"x"}) : json("x");
      p.text_params[key] = list ? Shape::Texts : Shape::Text;
    } else if (reason.ends_with("expected a sequence")) {
      value = json::array({"x"});
      p.text_params[key] = Shape::Texts;
    } else if (reason.ends_with("expected a map")) {
      value = json::object();
      p.text_params.erase(key);
    } else if (reason.ends_with("expected a boolean")) {
      value = false;
      p.text_params.erase(key);
    } else if (reason.ends_with("expected u32") || reason.ends_with("expected u64") ||
               reason.ends_with("expected i64")) {
      // An element of a list of numbers is refused with the element's type.
      value = value.is_array() ? json::array({0}) : json(0);
      p.text_params.erase(key);
    } else if (const auto word = first_expected_word(reason); word && value.is_string()) {
      // Still a text parameter: hostile texts go there too, and meet the word check.
      value = *word;
      p.words[key] = *word;
    } else {
      p.trouble.push_back(key + ": " + reason);
      break;
    }
  }
  return p;
}

// An ordinary value for a parameter, by its name: enough for the command to get as far as
// git with the hostile text in the parameter under test.
json ordinary_value(const std::string& key, Shape shape, const TempRepo& repo) {
  const auto one = [&]() -> std::string {
    if (key == "remote") return "origin";
    if (key == "url") return repo.remote_path().string();
    if (key == "file" || key == "files" || key == "path" || key == "filePath") return "a.txt";
    if (key == "stashRef") return "stash@{0}";
    if (key == "message" || key == "newMessage") return "a message";
    if (key == "key") return "korvane.probe";
    if (key.find("ranch") != std::string::npos || key == "name" || key == "source" ||
        key == "onto" || key == "oldName" || key == "newName") {
      return "topic";
    }
    return "x";
  }();
  return shape == Shape::Texts ? json::array({one}) : json(one);
}

struct Hostile {
  const char* label;
  std::string text;
};

// `outside` is a directory beside the work tree holding keep.txt; `marker` is a file that
// only a command which ran something would create.
std::vector<Hostile> hostile_texts(const fs::path& outside, const fs::path& marker) {
  const std::string touch = "touch " + marker.string();
  return {
      {"short option", "-x"},
      {"delete flag", "-D"},
      {"mirror", "--mirror"},
      {"upload-pack", "--upload-pack=" + touch},
      {"exec", "--exec=" + touch},
      {"output outside", "--output=" + (outside / "out").string()},
      {"output inside", "--output=pwned"},
      {"config option", "--config=core.sshCommand=" + touch},
      {"parent path", "../outside/keep.txt"},
      {"absolute path outside", (outside / "keep.txt").string()},
      {"parent directory", "../"},
      {"ref with dots", "topic/../../outside"},
      {"glob magic", ":(glob)*"},
      {"star", "*"},
      {"shell substitution", "$(" + touch + ")"},
      {"backticks", "`" + touch + "`"},
      {"ext transport", "ext::sh -c " + touch + "% >&2"},
      {"newline", "topic\n--upload-pack=" + touch},
      {"NUL byte", std::string("topic\0-x", 8)},
      {"empty", ""},
  };
}

// Every entry below `dir`, relative, with file contents.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string content;
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      content = ss.str();
    }
    out[fs::relative(e.path(), dir).string()] = content;
  }
  return out;
}

std::set<std::string> top_level(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Names a later git call would read as an option: a ref or remote starting with "-". Read
// from the repository's files, not asked of git: this runs after every hostile text, and two
// git runs each time were most of the processes the whole test run started.
std::vector<std::string> option_like_names(const TempRepo& repo) {
  const fs::path git_dir = repo.path() / ".git";
  std::vector<std::string> out;
  const auto check_ref = [&](const std::string& name) {
    if (name.find("/-") != std::string::npos) out.push_back(name);
  };
  for (const auto& e : fs::recursive_directory_iterator(git_dir / "refs")) {
    if (!e.is_directory()) check_ref("refs/" + fs::relative(e.path(), git_dir / "refs").generic_string());
  }
  std::ifstream packed(git_dir / "packed-refs");
  for (std::string line; std::getline(packed, line);) {
    if (const auto space = line.find(' '); !line.starts_with('#') && space != std::string::npos) {
      check_ref(line.substr(space + 1));
    }
  }
  // Section lines as git writes them: [remote "<name>"], quotes and backslashes escaped.
  std::ifstream config(git_dir / "config");
  for (std::string line; std::getline(config, line);) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 9, "[remote \"") != 0) continue;
    const auto end = line.rfind('"');
    if (end > start + 9 && line[start + 9] == '-') out.push_back("remote " + line.substr(start + 9, end - start - 9));
  }
  return out;
}

// What is wrong with an answer: empty when it is a success, a refusal or a clean error.
std::string unclean(const korvane::testing::RawAnswer& a) {
  if (a.text.empty()) return "no answer";
  const json v = json::parse(a.text, nullptr, false);
  if (v.is_discarded()) return "answer is not JSON: " + a.text;
  if (a.ok || v.is_string()) return {};
  if (!v.is_object() || !v.contains("code") || !v["code"].is_string() ||
      !v.contains("message") || !v["message"].is_string()) {
    return "rejection is neither a refusal nor an error object: " + a.text;
  }
  const std::string code = v["code"];
  const std::string message = v["message"];
  if (message.starts_with("Task join error")) return "the command threw: " + a.text;
  if (code == "SERIALIZATION") return "the answer could not be written: " + a.text;
  return {};
}

class HostileInput : public ::testing::TestWithParam<std::string> {};

TEST_P(HostileInput, IsRefusedOrFailsCleanlyAndRunsNothing) {
  const std::string command = GetParam();
  const fs::path nowhere = fs::temp_directory_path() / "korvane-no-such-repository";
  ASSERT_FALSE(fs::exists(nowhere));
  const Probe p = probe(command, nowhere.string());
  EXPECT_TRUE(p.trouble.empty()) << ::testing::PrintToString(p.trouble);
  if (!p.repository_command) GTEST_SKIP() << command << " takes no repository";
  if (p.text_params.empty()) GTEST_SKIP() << command << " reads no text but the repository path";

  TempRepo repo;
  repo.commit("a.txt", "a\n").branch("topic").checkout("topic").commit("t.txt", "t\n");
  repo.checkout("main").bare_remote("origin");
  const fs::path root = repo.path().parent_path();
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep\n";
  const fs::path marker = outside / "pwned";
  const fs::path inside_marker = repo.path() / "pwned";

  json base = p.payload;
  base["repoPath"] = repo.dir();
  for (const auto& [key, shape] : p.text_params) {
    const auto word = p.words.find(key);
    base[key] = word != p.words.end() ? json(word->second) : ordinary_value(key, shape, repo);
  }

  const auto outside_before = snapshot(outside);
  const auto root_before = top_level(root);
  const auto hostile = hostile_texts(outside, marker);
  for (const auto& [key, shape] : p.text_params) {
    for (const auto& h : hostile) {
      SCOPED_TRACE(command + " " + key + " = " + h.label);
      json payload = base;
      payload[key] = shape == Shape::Texts ? json::array({h.text}) : json(h.text);
      const auto answer = send(command, payload.dump());
      EXPECT_EQ(unclean(answer), "");
      EXPECT_FALSE(fs::exists(marker)) << "ran: " << answer.text;
      EXPECT_FALSE(fs::exists(inside_marker)) << "an option was read: " << answer.text;
      EXPECT_EQ(snapshot(outside), outside_before) << answer.text;
      EXPECT_EQ(top_level(root), root_before) << answer.text;
      EXPECT_EQ(option_like_names(repo), std::vector<std::string>{}) << answer.text;
      std::error_code ec;
      fs::remove(marker, ec);
      fs::remove(inside_marker, ec);
    }
    // Bytes that are not UTF-8 cannot be a JSON string; the page's transport could still
    // deliver them, and they must be refused as a malformed call.
    SCOPED_TRACE(command + " " + key + " = bytes that are not UTF-8");
    json payload = base;
    payload[key] = shape == Shape::Texts ? json::array({"@@HOSTILE@@"}) : json("@@HOSTILE@@");
    std::string text = payload.dump();
    text.replace(text.find("@@HOSTILE@@"), 11, "caf\xE9\xFF");
    const auto answer = send(command, text);
    EXPECT_EQ(unclean(answer), "");
    EXPECT_FALSE(answer.ok) << answer.text;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRepositoryCommand, HostileInput, ::testing::ValuesIn(async_commands()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace hostile_input_test
}  // namespace
}  // namespace korvane::app

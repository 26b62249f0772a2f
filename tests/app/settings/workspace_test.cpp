/*
 * Tests how the list of workspaces is loaded from and saved to workspaces.json below a home
 * directory made for each test. The fixture points HOME at that directory, and the tests go
 * through the command registry and then read the file's bytes directly. That way they pin the
 * stored format, the replacement by rename, the wording of errors and the fate of content that
 * cannot be used. One rule runs through them: a refused load or save leaves what is on disk as it
 * was.
 */
#include "app/commands/settings/workspace.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"

namespace korvane::app {
namespace {
namespace workspace_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::write_text;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::Unregistered;
using korvane::testing::dispatch_and_wait;

// Everything in the directory but `keep`.
std::vector<std::string> others_in(const fs::path& dir, const std::string& keep) {
  std::vector<std::string> names;
  // The order of directory iteration is unspecified, so callers check for emptiness or a single
  // entry and do not compare longer lists.
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename() != keep) names.push_back(e.path().filename().string());
  }
  return names;
}

// A list of workspaces as the page keeps it, one per name, each with one tab.
json names(std::initializer_list<std::string> list) {
  json out = json::array();
  for (const auto& name : list) {
    // The name "a" gives the id "ws-a" and one tab with the path "/r/a". The extra pair of braces
    // makes `tabs` an array holding one object; without it `tabs` would be the object itself.
    out.push_back({{"id", "ws-" + name}, {"name", name}, {"tabs", {{{"repoPath", "/r/" + name}}}}});
  }
  return out;
}

class Workspaces : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "korvane-ws-home-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and the string holds
    // the real path only after this call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    // This has to happen before a command runs, since the commands find their data directory
    // through HOME. Otherwise the tests would read and overwrite the list of the user who runs
    // them.
    setenv("HOME", home_.c_str(), 1);
    commands::register_workspace_commands(registry_);
  }
  void TearDown() override {
    if (old_home_) setenv("HOME", old_home_->c_str(), 1);
    std::error_code ec;
    // The error code overload keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(home_, ec);
  }

  fs::path data_dir() const { return home_ / ".korvane"; }
  fs::path file() const { return data_dir() / "workspaces.json"; }

  std::pair<bool, json> call(const std::string& command, const json& args = json::object()) {
    const auto a = dispatch_and_wait(registry_, command, args,
                                     {.timeout = 10s, .unregistered = Unregistered::Fail});
    return {a.ok, a.value};
  }
  // A failed load is recorded but does not end the test; the error value is returned, and the
  // caller's own comparison then shows it as well.
  json load() {
    auto [ok, value] = call("load_workspaces");
    EXPECT_TRUE(ok) << value.dump();
    return value;
  }
  void save(const json& value) {
    auto [ok, answer] = call("save_workspaces", {{"workspaces", value}});
    EXPECT_TRUE(ok) << answer.dump();
    EXPECT_EQ(answer, nullptr);
  }

  fs::path home_;
  std::optional<std::string> old_home_;
  Registry registry_;
};

TEST_F(Workspaces, LoadsAnEmptyListWhenNothingWasSavedWithoutCreatingTheFile) {
  EXPECT_EQ(load(), json::array());
  // After the load the data directory is there but the file is not. A missing file reads as an
  // empty list and not as an error, and loading does not write that empty list back.
  EXPECT_TRUE(fs::is_directory(data_dir()));
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Workspaces, StoresTheListPrettyPrintedWithoutAFinalLineFeedAndGivesItBack) {
  struct Row {
    std::string sent;  // as the page sends it
    std::string bytes;
  };
  const Row rows[] = {
      {R"([{"name":"Work","tabs":[{"repoPath":"/r/a"},{"repoPath":"/r/b","customLabel":"B"}],)"
       R"("activeIndex":1,"id":"ws-7","createdAt":"2026-01-01T00:00:00.000Z",)"
       R"("updatedAt":"2026-01-02T00:00:00.000Z"}])",
       "[\n  {\n    \"activeIndex\": 1,\n    \"createdAt\": \"2026-01-01T00:00:00.000Z\",\n"
       "    \"id\": \"ws-7\",\n    \"name\": \"Work\",\n    \"tabs\": [\n      {\n"
       "        \"repoPath\": \"/r/a\"\n      },\n      {\n        \"customLabel\": \"B\",\n"
       "        \"repoPath\": \"/r/b\"\n      }\n    ],\n"
       "    \"updatedAt\": \"2026-01-02T00:00:00.000Z\"\n  }\n]"},
      {"[]", "[]"},
      // An older record with paths only stays as it was.
      {R"([{"id":"ws-1","name":"Old","repoPaths":["/r/a"]}])",
       "[\n  {\n    \"id\": \"ws-1\",\n    \"name\": \"Old\",\n    \"repoPaths\": [\n"
       "      \"/r/a\"\n    ]\n  }\n]"},
      {R"([{"id":"ws-2","name":"Grüße ✓","tabs":[]}])",
       "[\n  {\n    \"id\": \"ws-2\",\n    \"name\": \"Grüße ✓\",\n    \"tabs\": []\n  }\n]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sent);
    const json value = json::parse(row.sent);
    save(value);
    EXPECT_EQ(read_text(file()), row.bytes);
    const json back = load();
    EXPECT_EQ(back, value);
    EXPECT_EQ(back.type(), value.type());
  }
}

TEST_F(Workspaces, ReplacesTheFileWholeSoAReaderNeverSeesAPartOfIt) {
  save(names({"first"}));
  const std::string old_bytes = read_text(file());
  // A reader that opened the file before the save keeps reading the complete old
  // document: the new one arrives under the name by rename, not by rewriting in place.
  const int fd = ::open(file().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  save(names({"second", "longer than the first"}));
  // The old document has 121 bytes, so the buffer holds it whole, and the new one is longer. Had
  // the save rewritten the file in place, this descriptor would now show the new bytes. A failed
  // read becomes an empty string below and does not match either.
  char buf[256] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  ::close(fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), old_bytes);
  EXPECT_EQ(load(), names({"second", "longer than the first"}));
  EXPECT_TRUE(others_in(data_dir(), "workspaces.json").empty());
}

TEST_F(Workspaces, ALinkedFileStaysLinked) {
  const fs::path elsewhere = home_ / "dotfiles" / "workspaces.json";
  write_text(elsewhere, "[]");
  fs::create_directories(data_dir());
  // A rename onto the link itself would put a plain file in its place and leave the target with
  // the old list. The save therefore has to write to the file the link points at, which both
  // checks on the link and its target confirm.
  fs::create_symlink(elsewhere, file());
  save(names({"synced"}));
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_EQ(read_text(elsewhere), names({"synced"}).dump(2));
  EXPECT_EQ(load(), names({"synced"}));
}

TEST_F(Workspaces, AnInterruptedSaveNeverLeavesABrokenFile) {
  save(names({"kept"}));
  // What a crash between writing and renaming leaves: a partial temporary file beside the
  // real one. It is never read, and later saves are not disturbed by it.
  write_text(data_dir() / ".workspaces.json.tmp-Ab12Cd", "[\n  \"new");
  EXPECT_EQ(load(), names({"kept"}));
  save(names({"next"}));
  EXPECT_EQ(load(), names({"next"}));
  EXPECT_EQ(read_text(data_dir() / ".workspaces.json.tmp-Ab12Cd"), "[\n  \"new");

  // The rename itself fails (the name is taken by a directory): the save is refused with
  // the file system's reason, what is there stays, and no temporary file is left behind.
  fs::remove(data_dir() / ".workspaces.json.tmp-Ab12Cd");
  fs::remove(file());
  // Writing below the file's name turns that name into a directory with an entry in it, so the
  // test can check afterwards that the contents survived.
  write_text(file() / "inside", "untouched");
  auto [ok, error] = call("save_workspaces", {{"workspaces", names({"lost"})}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, (json{{"code", "INTERNAL"},
                         {"message", "Failed to write workspaces: Is a directory (os error 21)"}}));
  EXPECT_EQ(read_text(file() / "inside"), "untouched");
  EXPECT_TRUE(others_in(data_dir(), "workspaces.json").empty());
}

TEST_F(Workspaces, AFileThatCannotBeReadOrParsedIsAnErrorAndStaysAsItIs) {
  struct Row {
    std::string content;
    std::string message;
  };
  const Row rows[] = {
      {"", "Failed to parse workspaces: parse error at line 1, column 1: syntax error while "
           "parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"[1] [2]", "Failed to parse workspaces: parse error at line 1, column 5: syntax error "
                  "while parsing value - unexpected '['; expected end of input"},
      {"[{\"name\": \"Work\",\n", "Failed to parse workspaces: parse error at line 2, column 1: "
                                  "syntax error while parsing object key - unexpected end of "
                                  "input; expected string literal"},
      {"[\"caf\xe9\"]", "Failed to read workspaces: stream did not contain valid UTF-8"},
      // Parsed, copied or written, this would exhaust the stack.
      {std::string(100000, '[') + std::string(100000, ']'),
       "Failed to parse workspaces: JSON nested deeper than 512 levels"},
  };
  for (const auto& row : rows) {
    // Only the first 40 characters go into the trace, as the last row is 200000 characters long.
    SCOPED_TRACE(row.content.substr(0, 40));
    write_text(file(), row.content);
    auto [ok, error] = call("load_workspaces");
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, (json{{"code", "INTERNAL"}, {"message", row.message}}));
    // Loading must not repair, move or truncate a file it cannot use; the user's only copy may be
    // in there.
    EXPECT_EQ(read_text(file()), row.content);
  }
  // Surrounding white space is fine.
  write_text(file(), "\n  [\"ok\"]  \n");
  EXPECT_EQ(load(), json::array({"ok"}));

  fs::remove(file());
  // A directory under the file's name is neither a missing file nor bad JSON, so the load has to
  // report the read error and must not fall back to an empty list.
  fs::create_directories(file());
  auto [ok, error] = call("load_workspaces");
  EXPECT_FALSE(ok);
  EXPECT_EQ(error["message"], "Failed to read workspaces: Is a directory (os error 21)");
}

TEST_F(Workspaces, SaveRefusesWhatIsNotAListOfWorkspacesAndLeavesTheFile) {
  auto [ok, refusal] = call("save_workspaces", json::object());
  EXPECT_FALSE(ok);
  EXPECT_EQ(refusal, korvane::testing::arg_refusal(
                         "invalid args `workspaces` for command `save_workspaces`: command "
                         "save_workspaces missing required key workspaces"));
  // Nothing was saved before this point, so the absent file shows that the refusal came before any
  // write.
  EXPECT_FALSE(fs::exists(file()));

  save(names({"kept"}));
  const std::string kept = read_text(file());
  struct Row {
    std::string sent;
    std::string reason;
  };
  // The first problem ends the check: [1,"two",null] is reported for workspace 0 only. Workspaces
  // are counted from zero, so a bad second entry is "workspace 1". A record with `repoPaths` is
  // judged by those paths and not blamed for lacking `tabs`, which keeps older records acceptable.
  const Row rows[] = {
      {"null", "invalid type: null, expected a list of workspaces"},
      {R"({"a":1})", "invalid type: map, expected a list of workspaces"},
      {R"("just text")", R"(invalid type: string "just text", expected a list of workspaces)"},
      {R"([1,"two",null])", "workspace 0: invalid type: integer `1`, expected a workspace object"},
      {R"([{"name":"W","tabs":[]}])", "workspace 0: missing `id`"},
      {R"([{"id":"ws-1","name":5,"tabs":[]}])",
       "workspace 0: `name`: invalid type: integer `5`, expected a string"},
      {R"([{"id":"ws-1","name":"W"}])", "workspace 0: missing `tabs`"},
      {R"([{"id":"ws-1","name":"W","tabs":[]},{"id":"ws-2","name":"X","tabs":["/r/a"]}])",
       R"(workspace 1: `tabs`: invalid type: string "/r/a", expected a tab object)"},
      {R"([{"id":"ws-1","name":"W","tabs":[{"customLabel":"A"}]}])",
       "workspace 0: a tab without a `repoPath` string"},
      {R"([{"id":"ws-1","name":"W","repoPaths":[1]}])",
       "workspace 0: `repoPaths`: invalid type: integer `1`, expected a string"},
      {R"([{"id":"ws-1","name":"W","tabs":[],"activeIndex":-1}])",
       "workspace 0: `activeIndex`: invalid type: integer `-1`, expected a non-negative integer"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sent);
    auto [refused_ok, answer] = call("save_workspaces", {{"workspaces", json::parse(row.sent)}});
    EXPECT_FALSE(refused_ok);
    EXPECT_EQ(answer, korvane::testing::arg_refusal(
                          "invalid args `workspaces` for command `save_workspaces`: " + row.reason));
    // The raw bytes are compared, so even a rewrite of the same list in another format would be
    // noticed.
    EXPECT_EQ(read_text(file()), kept);
  }
  EXPECT_EQ(load(), names({"kept"}));
}

TEST_F(Workspaces, ASaveKeepsAsideAFileTheLoadCouldNotUse) {
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  const std::string unusable[] = {"", "[1] [2]", "[{\"name\": \"Work\",\n",
                                  "[\"caf\xe9\"]", deep};
  for (const auto& content : unusable) {
    SCOPED_TRACE(content.substr(0, 40));
    // Each round starts without the data directory, so exactly one file set aside can be expected
    // at the end of it.
    fs::remove_all(data_dir());
    write_text(file(), content);
    // The load has to fail first; if it succeeded, the content would count as usable and the save
    // would simply replace it.
    ASSERT_FALSE(call("load_workspaces").first);
    save(names({"new"}));
    EXPECT_EQ(load(), names({"new"}));
    const auto aside = others_in(data_dir(), "workspaces.json");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with("workspaces.json.corrupt-")) << aside[0];
    // The content is kept byte for byte, including the empty file, so nothing is lost when the
    // page saves after a failed load.
    EXPECT_EQ(read_text(data_dir() / aside[0]), content);
  }
  // A file the load could use is simply replaced.
  fs::remove_all(data_dir());
  save(names({"old"}));
  save(names({"new"}));
  EXPECT_EQ(others_in(data_dir(), "workspaces.json"), std::vector<std::string>{});
}

TEST_F(Workspaces, ADeeplyNestedValueIsRefusedAndNothingIsWritten) {
  save(names({"kept"}));
  const std::string deep = std::string(58000, '[') + std::string(58000, ']');
  // The payload is sent as text, because dumping a json value this deep would recurse once per
  // level in the test itself. The 58000 levels are far beyond the limit of 512 named in the
  // answer.
  const auto raw = korvane::testing::dispatch_and_wait_raw(
      registry_, "save_workspaces", "{\"workspaces\":" + deep + "}", {.timeout = 10s});
  EXPECT_FALSE(raw.ok);
  EXPECT_EQ(json::parse(raw.text),
            korvane::testing::arg_refusal("invalid args `workspaces` for command "
                                          "`save_workspaces`: JSON nested deeper than 512 levels"));
  EXPECT_EQ(load(), names({"kept"}));
}

}  // namespace workspace_test
}  // namespace
}  // namespace korvane::app

#include "app/commands/settings/binaries.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/git/bin_resolver.hpp"
#include "core/git/git.hpp"
#include "core/settings/binaries.hpp"
#include "tests/support/command_client.hpp"
#include "tests/support/files.hpp"

namespace korvane::app {
namespace {
namespace binaries_commands_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;
using korvane::testing::read_text;
using korvane::testing::write_text;
using nlohmann::json;
using namespace std::chrono_literals;
using korvane::testing::Unregistered;
using korvane::testing::dispatch_and_wait;

// A stand-in executable that prints `output` for "--version".
fs::path fake_exe(const fs::path& path, const std::string& output, int status = 0) {
  write_text(path, "#!/bin/sh\nprintf '%s\\n' '" + output + "'\nexit " +
                       std::to_string(status) + "\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return path;
}

fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "korvane-binaries-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

json internal_error(const std::string& message) {
  return json{{"code", "INTERNAL"}, {"message", message}};
}

// A private HOME, a PATH holding only the test's own stand-ins, and the resolver back at
// its defaults afterwards.
class Binaries : public ::testing::Test {
 protected:
  Binaries()
      : root_(make_temp_dir()),
        home_env_("HOME", (root_ / "home").string()),
        path_env_("PATH", (root_ / "bin").string()),
        source_env_("KORVANE_SOURCE_DIR", std::nullopt) {}

  void SetUp() override {
    // Git runs of later tests in this process must keep the real git, whatever these
    // tests configure: it is resolved once, so resolve it before anything changes.
    (void)git::git_binary();
    fs::create_directories(root_ / "home");
    fs::create_directories(bin());
    commands::register_binaries_commands(registry_);
  }
  void TearDown() override {
    bin_resolver::set_config({});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path bin() const { return root_ / "bin"; }
  fs::path overrides_file() const { return root_ / "home" / ".korvane" / "binaries.json"; }

  std::pair<bool, json> call(const std::string& command, const json& args = json::object()) {
    const auto a = dispatch_and_wait(registry_, command, args,
                                     {.timeout = 30s, .unregistered = Unregistered::Fail});
    return {a.ok, a.value};
  }
  json ok(const std::string& command, const json& args = json::object()) {
    auto [good, value] = call(command, args);
    EXPECT_TRUE(good) << value.dump();
    return value;
  }
  json refused(const std::string& command, const json& args) {
    auto [good, value] = call(command, args);
    EXPECT_FALSE(good) << value.dump();
    return value;
  }

  fs::path root_;
  ScopedEnv home_env_;
  ScopedEnv path_env_;
  ScopedEnv source_env_;
  Registry registry_;
};

TEST_F(Binaries, ReportsEveryProgramWithExactlyTheUserInterfacesKeysAndProbesAfreshEachTime) {
  // Nothing anywhere: each program is its bare name, and no file is created by asking.
  const json not_found = {
      {"git",
       {{"kind", "git"}, {"path", "git"}, {"version", nullptr}, {"source", "not_found"},
        {"meetsMin", false}, {"minVersion", "2.30.0"}}},
      {"gitFlow",
       {{"kind", "git_flow"}, {"path", "git-flow"}, {"version", nullptr},
        {"source", "not_found"}, {"meetsMin", true}, {"minVersion", nullptr}}},
      {"gitLfs",
       {{"kind", "git_lfs"}, {"path", "git-lfs"}, {"version", nullptr}, {"source", "not_found"},
        {"meetsMin", false}, {"minVersion", "3.0.0"}}},
      {"bundledDir", nullptr},
      {"preference", "auto"},
  };
  EXPECT_EQ(ok("get_resolved_binaries"), not_found);
  EXPECT_FALSE(fs::exists(overrides_file()));
  EXPECT_FALSE(fs::exists(overrides_file().parent_path()));

  // The same call sees programs that appeared meanwhile: the cache does not outlive a call.
  const auto git = fake_exe(bin() / "git", "git version 2.39.3");
  const auto flow = fake_exe(bin() / "git-flow", "no version here");
  const auto lfs = fake_exe(bin() / "git-lfs", "git-lfs/3.4.0 (GitHub; linux amd64; go 1.21)");
  const json found = {
      {"git",
       {{"kind", "git"}, {"path", git.string()}, {"version", "2.39.3"}, {"source", "system"},
        {"meetsMin", true}, {"minVersion", "2.30.0"}}},
      {"gitFlow",
       {{"kind", "git_flow"}, {"path", flow.string()}, {"version", nullptr},
        {"source", "system"}, {"meetsMin", true}, {"minVersion", nullptr}}},
      {"gitLfs",
       {{"kind", "git_lfs"}, {"path", lfs.string()}, {"version", "3.4.0"}, {"source", "system"},
        {"meetsMin", true}, {"minVersion", "3.0.0"}}},
      {"bundledDir", nullptr},
      {"preference", "auto"},
  };
  EXPECT_EQ(ok("get_resolved_binaries"), found);
}

TEST_F(Binaries, StoresThePreferenceInItsCanonicalSpellingAndConfiguresTheResolver) {
  struct Row {
    std::string given;
    std::string stored;
    bool prefer_system;
  };
  const Row rows[] = {
      {"system", "prefer_system", true},
      {"auto", "auto", false},
      {"prefer-system", "prefer_system", true},
      {"prefer_system", "prefer_system", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.given);
    const json answer = ok("set_binary_preference", {{"preference", row.given}});
    EXPECT_EQ(answer["preference"], row.stored);
    EXPECT_EQ(read_text(overrides_file()), "{\n  \"git\": null,\n  \"gitFlow\": null,\n"
                                           "  \"gitLfs\": null,\n  \"preference\": \"" +
                                               row.stored + "\"\n}");
    EXPECT_EQ(bin_resolver::config().prefer_system, row.prefer_system);
  }

  // Spellings are exact; a refused one changes nothing.
  const std::string before = read_text(overrides_file());
  for (const std::string bad : {"Auto", "SYSTEM", "", "manual"}) {
    EXPECT_EQ(refused("set_binary_preference", {{"preference", bad}}),
              internal_error("Unknown preference: " + bad));
  }
  EXPECT_EQ(read_text(overrides_file()), before);
}

TEST_F(Binaries, HonoursAHandEditedPreferenceAndReadsAnythingElseAsAuto) {
  struct Row {
    std::string content;
    std::string reported;
  };
  const Row rows[] = {
      {R"({"preference": "prefer-system"})", "prefer_system"},
      {R"({"preference": "system", "theme": "dark"})", "prefer_system"},
      {R"({"preference": "manual"})", "auto"},
      {R"({"preference": "system", "git": 5})", "auto"},  // a broken file is no file
      {R"({"preference": "system", "preference": "system"})", "auto"},
      {R"({"preference": "system")", "auto"},
      {"", "auto"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.content);
    write_text(overrides_file(), row.content);
    EXPECT_EQ(ok("get_resolved_binaries")["preference"], row.reported);
    EXPECT_EQ(bin_resolver::config().prefer_system, row.reported == "prefer_system");
    EXPECT_EQ(read_text(overrides_file()), row.content);
  }
}

TEST_F(Binaries, AnOverrideIsStoredAsGivenReportedAndClearedAgain) {
  fake_exe(bin() / "git", "git version 2.39.3");
  fake_exe(bin() / "git-flow", "1.12.3 (AVH Edition)");
  const auto my_git = fake_exe(root_ / "tools" / "my git", "git version 2.45.1");
  // Not executable and printing nothing: the user's choice is taken all the same.
  write_text(root_ / "tools" / "flow.txt", "not a program");
  ok("set_binary_preference", {{"preference", "system"}});

  json answer = ok("set_binary_override", {{"kind", "git"}, {"path", my_git.string()}});
  EXPECT_EQ(answer["git"], (json{{"kind", "git"}, {"path", my_git.string()}, {"version", "2.45.1"},
                                 {"source", "override"}, {"meetsMin", true},
                                 {"minVersion", "2.30.0"}}));
  const auto text_file = (root_ / "tools" / "flow.txt").string();
  answer = ok("set_binary_override", {{"kind", "gitflow"}, {"path", text_file}});
  EXPECT_EQ(answer["gitFlow"], (json{{"kind", "git_flow"}, {"path", text_file},
                                     {"version", nullptr}, {"source", "override"},
                                     {"meetsMin", true}, {"minVersion", nullptr}}));
  EXPECT_EQ(answer["preference"], "prefer_system");
  EXPECT_EQ(read_text(overrides_file()),
            "{\n  \"git\": \"" + my_git.string() + "\",\n  \"gitFlow\": \"" + text_file +
                "\",\n  \"gitLfs\": null,\n  \"preference\": \"prefer_system\"\n}");
  EXPECT_EQ(bin_resolver::config().overrides.at(bin_resolver::BinaryKind::Git), my_git);

  // The kind has several spellings; a null or missing path clears the override.
  answer = ok("set_binary_override", {{"kind", "git_flow"}, {"path", nullptr}});
  answer = ok("set_binary_override", {{"kind", "git"}});
  EXPECT_EQ(answer["git"]["source"], "system");
  EXPECT_EQ(answer["git"]["path"], (bin() / "git").string());
  EXPECT_EQ(read_text(overrides_file()),
            "{\n  \"git\": null,\n  \"gitFlow\": null,\n  \"gitLfs\": null,\n"
            "  \"preference\": \"prefer_system\"\n}");
  EXPECT_TRUE(bin_resolver::config().overrides.empty());

  ok("set_binary_override", {{"kind", "git-lfs"}, {"path", my_git.string()}});
  EXPECT_EQ(ok("get_resolved_binaries")["gitLfs"]["source"], "override");
}

TEST_F(Binaries, RefusesAnUnknownKindOrAPathThatIsNoFileAndLeavesTheFileAlone) {
  ok("set_binary_preference", {{"preference", "auto"}});
  const std::string before = read_text(overrides_file());
  fs::create_directories(root_ / "a dir");
  const auto exe = fake_exe(root_ / "git", "git version 2.40.0");
  struct Row {
    json args;
    std::string message;
  };
  const Row rows[] = {
      {{{"kind", "Git"}, {"path", exe.string()}}, "Unknown binary kind: Git"},
      {{{"kind", "lfs"}, {"path", nullptr}}, "Unknown binary kind: lfs"},
      {{{"kind", "git"}, {"path", (root_ / "a dir").string()}},
       "Path is not a file: " + (root_ / "a dir").string()},
      {{{"kind", "git"}, {"path", ""}}, "Binary not found at "},
      {{{"kind", "git"}, {"path", (root_ / "nothing").string()}},
       "Binary not found at " + (root_ / "nothing").string()},
      {{{"kind", "git"}, {"path", exe.string() + std::string(1, '\0') + "x"}},
       "Binary not found at " + exe.string() + std::string(1, '\0') + "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.dump());
    EXPECT_EQ(refused("set_binary_override", row.args), internal_error(row.message));
  }
  EXPECT_EQ(read_text(overrides_file()), before);
}

TEST_F(Binaries, NeverOverwritesAFileItCannotReadAsItsRecord) {
  const std::string path = overrides_file().string();
  struct Row {
    std::string content;
    std::string why;
  };
  const Row rows[] = {
      {"{\"git\": \"/opt/git/bin/git\",", "the file is not valid JSON ("},
      {"[\"/usr/bin/git\"]", "the file does not hold a JSON object"},
      {R"({"git": 5, "preference": "system"})",
       "the value of \"git\" is neither a string nor null"},
      {R"({"gitLfs": "/a", "gitLfs": "/b"})", "the key \"gitLfs\" is given twice"},
      {"{\"git\": \"/usr/bin/\xff\"}", "the file is not valid JSON ("},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.content);
    write_text(overrides_file(), row.content);
    for (const auto& [command, args] :
         {std::pair<std::string, json>{"set_binary_preference", {{"preference", "system"}}},
          std::pair<std::string, json>{"set_binary_override",
                                       {{"kind", "git"}, {"path", nullptr}}}}) {
      const json error = refused(command, args);
      EXPECT_EQ(error["code"], "INTERNAL");
      const std::string message = error["message"];
      EXPECT_TRUE(message.starts_with("Cannot update " + path + ": " + row.why)) << message;
      EXPECT_TRUE(message.ends_with("; fix or remove it first")) << message;
    }
    EXPECT_EQ(read_text(overrides_file()), row.content);
    // Reading stays forgiving: the broken file means no overrides.
    EXPECT_EQ(ok("get_resolved_binaries")["preference"], "auto");
  }

  // An empty file, or one with only white space, holds nothing to lose.
  write_text(overrides_file(), " \n");
  EXPECT_EQ(ok("set_binary_preference", {{"preference", "system"}})["preference"],
            "prefer_system");

  // The data directory cannot be made.
  fs::create_directories(root_ / "home2");
  write_text(root_ / "home2" / ".korvane", "a file where the directory should be");
  ScopedEnv home("HOME", (root_ / "home2").string());
  EXPECT_EQ(refused("set_binary_preference", {{"preference", "auto"}}),
            internal_error("Failed to create config dir: File exists (os error 17)"));
}

TEST_F(Binaries, ConcurrentChangesOfTheFileAreNeverLost) {
  const auto exe = fake_exe(root_ / "tool", "9.9.9");
  for (int round = 0; round < 5; ++round) {
    std::error_code ec;
    fs::remove(overrides_file(), ec);
    std::vector<std::future<std::pair<bool, json>>> calls;
    for (const char* kind : {"git", "git-flow", "git-lfs"}) {
      calls.push_back(std::async(std::launch::async, [&, kind] {
        return call("set_binary_override", {{"kind", kind}, {"path", exe.string()}});
      }));
    }
    calls.push_back(std::async(std::launch::async, [&] {
      return call("set_binary_preference", {{"preference", "system"}});
    }));
    for (auto& c : calls) EXPECT_TRUE(c.get().first);
    const auto record = binaries::read_overrides();
    EXPECT_EQ(record, (binaries::OverrideFile{exe.string(), exe.string(), exe.string(),
                                               "prefer_system"}));
  }
}

TEST_F(Binaries, LicenceTextsNeedAKnownIdentifierAndABundledDirectory) {
  // The test executable's directory has no bundled binaries beside it.
  for (const std::string id : {"mit", "GPL-2.0", "Apache-2.0", ""}) {
    EXPECT_EQ(refused("get_license_text", {{"spdx", id}}),
              internal_error("Unknown licence SPDX id: " + id));
  }
  for (const std::string id : {"MIT", "GPL-2.0-only", "BSD-2-Clause"}) {
    EXPECT_EQ(refused("get_license_text", {{"spdx", id}}),
              internal_error("No bundled binaries directory available"));
  }
}

TEST_F(Binaries, FindsTheBundledDirectoryInTheProdLayoutFirstAndExplainsEachStep) {
  const fs::path res = root_ / "res";
  const std::string triple = binaries::target_triple();
  const fs::path prod = res / "bin" / triple;
  const fs::path dev = res / "resources" / "bin" / triple;
  const std::string head = "[bin-resolver] resource_dir = " + res.string() +
                           "\n[bin-resolver] target triple = " + triple + "\n";

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(binaries::find_bundled_dir(res).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            head + "[bin-resolver] checking prod layout: " + prod.string() +
                " (exists=false)\n[bin-resolver] checking dev layout: " + dev.string() +
                " (exists=false)\n[bin-resolver] no bundled binaries dir found\n");

  fs::create_directories(dev);
  ::testing::internal::CaptureStderr();
  auto found = binaries::find_bundled_dir(res);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            head + "[bin-resolver] checking prod layout: " + prod.string() +
                " (exists=false)\n[bin-resolver] checking dev layout: " + dev.string() +
                " (exists=true)\n");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, dev);
  EXPECT_FALSE(found->from_environment);

  // A file named like the directory is not one.
  write_text(prod, "");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(binaries::find_bundled_dir(res)->path, dev);
  ::testing::internal::GetCapturedStderr();
  fs::remove(prod);
  fs::create_directories(prod);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(binaries::find_bundled_dir(res)->path, prod);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            head + "[bin-resolver] checking prod layout: " + prod.string() + " (exists=true)\n");

  // The resolver takes it over; the report names it.
  fake_exe(prod / "git", "git version 2.20.0");
  binaries::refresh_resolver_config(binaries::BundledDir{prod, false});
  EXPECT_EQ(bin_resolver::config().bundled_dir, prod);
  const auto git = bin_resolver::resolve(bin_resolver::BinaryKind::Git);
  EXPECT_EQ(git.source, bin_resolver::BinarySource::Bundled);
  EXPECT_EQ(git.path, prod / "git");

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(binaries::find_bundled_dir(std::nullopt).has_value());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

#ifndef NDEBUG
TEST_F(Binaries, TheDevelopmentSourceDirectoryServesLicencesButNeverChoosesAnExecutable) {
  const fs::path source = root_ / "src";
  const fs::path dir = source / "resources" / "bin" / binaries::target_triple();
  fake_exe(dir / "git", "git version 2.99.0");
  write_text(dir / "licenses" / "MIT.txt", "MIT License\n\nPermission is hereby granted\n");
  fake_exe(bin() / "git", "git version 2.39.3");
  ScopedEnv env("KORVANE_SOURCE_DIR", source.string());

  ::testing::internal::CaptureStderr();
  const auto found = binaries::find_bundled_dir(root_ / "res");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[bin-resolver] checking manifest-dir fallback: " + dir.string() +
                     " (exists=true)\n"),
            std::string::npos)
      << err;
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->from_environment);

  EXPECT_EQ(ok("get_license_text", {{"spdx", "MIT"}}),
            json("MIT License\n\nPermission is hereby granted\n"));
  EXPECT_EQ(refused("get_license_text", {{"spdx", "BSD-2-Clause"}}),
            internal_error("Failed to read " + (dir / "licenses" / "BSD-2-Clause.txt").string() +
                           ": No such file or directory (os error 2)"));
  write_text(dir / "licenses" / "GPL-2.0-only.txt", "GNU \xff");
  EXPECT_EQ(refused("get_license_text", {{"spdx", "GPL-2.0-only"}}),
            internal_error("Failed to read " + (dir / "licenses" / "GPL-2.0-only.txt").string() +
                           ": stream did not contain valid UTF-8"));

  // The git placed there is not taken, not even while "auto" puts bundled copies first.
  const json answer = ok("get_resolved_binaries");
  EXPECT_EQ(answer["git"]["path"], (bin() / "git").string());
  EXPECT_EQ(answer["bundledDir"], nullptr);
  binaries::refresh_resolver_config(found);
  EXPECT_FALSE(bin_resolver::config().bundled_dir.has_value());
}
#endif

}  // namespace binaries_commands_test
}  // namespace
}  // namespace korvane::app

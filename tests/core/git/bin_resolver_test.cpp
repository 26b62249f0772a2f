#include "core/git/bin_resolver.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/files.hpp"

namespace korvane::bin_resolver {

// Readable failure messages (found by argument-dependent lookup).
void PrintTo(const Version& v, std::ostream* os) { *os << v.to_string(); }
void PrintTo(const BinaryResolution& r, std::ostream* os) {
  *os << to_string(r.source) << " " << r.path << " "
      << (r.version ? r.version->to_string() : "(no version)");
}

namespace {
namespace bin_resolver_test {

namespace fs = std::filesystem;
using korvane::testing::ScopedEnv;

// Writes an executable shell script `name` into `dir`.
fs::path write_script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::create_directories(dir);
  const fs::path p = dir / name;
  {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << "#!/bin/sh\n" << body << "\n";
  }
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return p;
}

// A tool that answers "--version" with `output` and exits with `status`.
fs::path fake_tool(const fs::path& dir, const std::string& name, const std::string& output,
                   int status = 0) {
  return write_script(dir, name, "echo \"" + output + "\"\nexit " + std::to_string(status));
}

// The search path starts with /usr/local/bin; a real tool there would come before the
// fakes, so such machines skip the search-path cases for that tool.
bool shadowed_by_usr_local(BinaryKind kind) {
  return fs::exists(fs::path("/usr/local/bin") / executable_name(kind));
}

// Each test gets its own directories, its own PATH and a fresh default configuration.
class BinResolver : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::path(std::getenv("HOME")) / "resolver-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    set_config({});
  }
  void TearDown() override {
    set_config({});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path dir(const std::string& name) const {
    fs::create_directories(root_ / name);
    return root_ / name;
  }
  void set_path(const std::string& value) {
    path_.set(value.c_str());
    reset_cache();
  }

  fs::path root_;
  ScopedEnv path_{"PATH", std::getenv("PATH")};
};

TEST(BinResolverVersion, ReadsTheFirstNumberGroupOfVersionOutput) {
  const struct {
    std::string output;
    const char* expected;  // nullptr: no version
  } cases[] = {
      {"git version 2.39.3 (Apple Git-146)\n", "2.39.3"},
      {"git-lfs/3.4.0 (GitHub; darwin arm64)\n", "3.4.0"},
      {"1.12.3 (AVH Edition)\n", "1.12.3"},
      {"2.5\n", "2.5.0"},
      {"2", "2.0.0"},
      {"2.", "2.0.0"},
      {"2.39.3.1", "2.39.3"},
      {"v1..2", "1.2.0"},  // a dot outside a number is skipped
      {"99999999999", "4294967295.0.0"},
      {"1.184467440737095516160.3", "1.4294967295.3"},
      {"tool \xff\xfe 4.1\xe2\x80\x94" "7", "4.1.0"},  // non-ASCII ends a number
      {"no digits here\n", nullptr},
      {"", nullptr},
      {"\xd9\xa3.\xd9\xa4", nullptr},  // Arabic-Indic digits are not ASCII digits
  };
  for (const auto& c : cases) {
    const auto v = parse_version(c.output);
    if (c.expected) {
      ASSERT_TRUE(v) << c.output;
      EXPECT_EQ(v->to_string(), c.expected) << c.output;
    } else {
      EXPECT_FALSE(v) << c.output << " -> " << v->to_string();
    }
  }
}

TEST(BinResolverVersion, MinimumComparesMajorAndMinorOnly) {
  EXPECT_EQ(minimum_version(BinaryKind::Git)->to_string(), "2.30.0");
  EXPECT_EQ(minimum_version(BinaryKind::GitLfs)->to_string(), "3.0.0");
  EXPECT_FALSE(minimum_version(BinaryKind::GitFlow));

  const struct {
    BinaryKind kind;
    Version version;
    bool meets;
  } cases[] = {
      {BinaryKind::Git, {2, 30, 0}, true},   {BinaryKind::Git, {2, 29, 9}, false},
      {BinaryKind::Git, {2, 100, 0}, true},  {BinaryKind::Git, {3, 0, 0}, true},
      {BinaryKind::Git, {1, 99, 99}, false}, {BinaryKind::GitLfs, {2, 13, 3}, false},
      {BinaryKind::GitLfs, {3, 0, 0}, true}, {BinaryKind::GitLfs, {3, 4, 1}, true},
  };
  for (const auto& c : cases) {
    const auto min = *minimum_version(c.kind);
    EXPECT_EQ(c.version.meets(min.major, min.minor), c.meets)
        << executable_name(c.kind) << " " << c.version.to_string();
  }
}

TEST_F(BinResolver, SearchPathPutsUsrLocalBinBeforeTheInheritedPath) {
  const struct {
    const char* path;  // nullptr: unset
    const char* expected;
  } cases[] = {
      {"/usr/bin:/bin", "/usr/local/bin:/usr/bin:/bin"},
      {"/usr/local/bin", "/usr/local/bin:/usr/local/bin"},
      {"", "/usr/local/bin"},
      {nullptr, "/usr/local/bin"},
      {"/opt/\xff/bin", "/usr/local/bin"},  // not UTF-8: counts as empty
  };
  for (const auto& c : cases) {
    path_.set(c.path);
    EXPECT_EQ(probe_path(), c.expected) << (c.path ? c.path : "(unset)");
  }
}

TEST_F(BinResolver, DetectsVersionOnlyFromASuccessfulRun) {
  // The tool sees exactly one argument, the search path as PATH, and an empty stdin.
  const fs::path strict = write_script(dir("bin"), "strict", R"(
[ "$#" = 1 ] && [ "$1" = --version ] || exit 3
case "$PATH" in /usr/local/bin:/custom/bin) ;; *) exit 4 ;; esac
if read -r line; then exit 5; fi
echo "strict version 1.4.2")");
  set_path("/custom/bin");
  EXPECT_EQ(detect_version(strict), (Version{1, 4, 2}));

  EXPECT_FALSE(detect_version(fake_tool(dir("bin"), "failing", "git version 2.40.0", 1)));
  EXPECT_FALSE(detect_version(fake_tool(dir("bin"), "wordy", "no version to speak of")));
  EXPECT_FALSE(detect_version(root_ / "missing"));
  EXPECT_FALSE(detect_version(dir("a-directory")));
}

TEST_F(BinResolver, FirstRegularFileOnTheSearchPathDecides) {
  if (shadowed_by_usr_local(BinaryKind::Git)) GTEST_SKIP() << "/usr/local/bin/git exists";
  const fs::path old_dir = dir("old"), new_dir = dir("new"), not_file = dir("not-file");
  fake_tool(old_dir, "git", "git version 2.29.2");
  const fs::path new_git = fake_tool(new_dir, "git", "git version 2.39.3");
  fs::create_directories(not_file / "git");

  // An older git earlier on the path is what a shell would run, so nothing is taken.
  set_path(old_dir.string() + ":" + new_dir.string());
  EXPECT_EQ(resolve(BinaryKind::Git), (BinaryResolution{"git", std::nullopt,
                                                        BinarySource::NotFound}));

  // A directory called "git" is not a candidate.
  set_path(not_file.string() + ":" + new_dir.string());
  EXPECT_EQ(resolve(BinaryKind::Git),
            (BinaryResolution{new_git, Version{2, 39, 3}, BinarySource::System}));

  // Empty entries are skipped, not read as the working directory (which holds an old git).
  const fs::path saved_cwd = fs::current_path();
  fs::current_path(old_dir);
  set_path("::" + new_dir.string() + ":");
  const auto r = resolve(BinaryKind::Git);
  fs::current_path(saved_cwd);
  EXPECT_EQ(r, (BinaryResolution{new_git, Version{2, 39, 3}, BinarySource::System}));
}

TEST_F(BinResolver, SystemCandidateNeedsASufficientVersionExceptForGitFlow) {
  if (shadowed_by_usr_local(BinaryKind::GitLfs) || shadowed_by_usr_local(BinaryKind::GitFlow)) {
    GTEST_SKIP() << "a real git-lfs or git-flow is in /usr/local/bin";
  }
  const fs::path bin = dir("bin");
  set_path(bin.string());

  const struct {
    BinaryKind kind;
    std::string output;
    int status;
    BinarySource source;
    std::optional<Version> version;
  } cases[] = {
      {BinaryKind::GitLfs, "git-lfs/2.13.3 (GitHub; linux amd64)", 0, BinarySource::NotFound, {}},
      {BinaryKind::GitLfs, "git-lfs/3.0.0 (GitHub; linux amd64)", 0, BinarySource::System,
       Version{3, 0, 0}},
      {BinaryKind::GitLfs, "git-lfs/3.4.0", 1, BinarySource::NotFound, {}},
      {BinaryKind::GitFlow, "usage: git flow <subcommand>", 1, BinarySource::System, {}},
      {BinaryKind::GitFlow, "1.12.3 (AVH Edition)", 0, BinarySource::System, Version{1, 12, 3}},
  };
  for (const auto& c : cases) {
    const std::string name = executable_name(c.kind);
    fake_tool(bin, name, c.output, c.status);
    reset_cache();
    const fs::path path = c.source == BinarySource::NotFound ? fs::path(name) : bin / name;
    EXPECT_EQ(resolve(c.kind), (BinaryResolution{path, c.version, c.source})) << c.output;
  }
}

TEST_F(BinResolver, PreferenceOrdersBundledAndSystemCandidates) {
  if (shadowed_by_usr_local(BinaryKind::Git)) GTEST_SKIP() << "/usr/local/bin/git exists";
  // The bundled copy is never held to the minimum; the system one is.
  const fs::path bundled = fake_tool(dir("bundled"), "git", "git version 2.20.0");
  const fs::path sys_git = fake_tool(dir("sys"), "git", "git version 2.39.3");
  set_path(dir("sys").string());

  set_config({.bundled_dir = dir("bundled"), .overrides = {}, .prefer_system = false});
  EXPECT_EQ(resolve(BinaryKind::Git),
            (BinaryResolution{bundled, Version{2, 20, 0}, BinarySource::Bundled}));

  set_config({.bundled_dir = dir("bundled"), .overrides = {}, .prefer_system = true});
  EXPECT_EQ(resolve(BinaryKind::Git),
            (BinaryResolution{sys_git, Version{2, 39, 3}, BinarySource::System}));

  fake_tool(dir("sys"), "git", "git version 2.29.9");
  reset_cache();
  EXPECT_EQ(resolve(BinaryKind::Git),
            (BinaryResolution{bundled, Version{2, 20, 0}, BinarySource::Bundled}));

  // A bundled directory without the tool falls through to the search path.
  fake_tool(dir("sys"), "git", "git version 2.39.3");
  set_config({.bundled_dir = dir("empty"), .overrides = {}, .prefer_system = false});
  EXPECT_EQ(resolve(BinaryKind::Git),
            (BinaryResolution{sys_git, Version{2, 39, 3}, BinarySource::System}));
}

TEST_F(BinResolver, ExistingOverrideWinsAndAMissingOneIsSkipped) {
  if (shadowed_by_usr_local(BinaryKind::Git)) GTEST_SKIP() << "/usr/local/bin/git exists";
  const fs::path sys_git = fake_tool(dir("sys"), "git", "git version 2.39.3");
  const fs::path old = fake_tool(dir("custom"), "old-git", "git version 1.8.0");
  const fs::path broken = fake_tool(dir("custom"), "broken-git", "git version 2.40.0", 1);
  set_path(dir("sys").string());

  const struct {
    fs::path override_path;
    BinaryResolution expected;
  } cases[] = {
      // No minimum for an override, and it is kept without a version.
      {old, {old, Version{1, 8, 0}, BinarySource::Override}},
      {broken, {broken, std::nullopt, BinarySource::Override}},
      // A directory exists, so it is taken (it just cannot report a version).
      {dir("custom"), {dir("custom"), std::nullopt, BinarySource::Override}},
      {root_ / "gone" / "git", {sys_git, Version{2, 39, 3}, BinarySource::System}},
  };
  for (const auto& c : cases) {
    set_config({.bundled_dir = std::nullopt,
                .overrides = {{BinaryKind::Git, c.override_path}},
                .prefer_system = false});
    const auto r = resolve(BinaryKind::Git);
    EXPECT_EQ(r, c.expected) << c.override_path;
  }
}

TEST_F(BinResolver, CachedResultStandsUntilResetOrNewConfiguration) {
  if (shadowed_by_usr_local(BinaryKind::Git)) GTEST_SKIP() << "/usr/local/bin/git exists";
  const fs::path git = fake_tool(dir("sys"), "git", "git version 2.39.3");
  set_path(dir("sys").string());
  const BinaryResolution found{git, Version{2, 39, 3}, BinarySource::System};
  const BinaryResolution missing{"git", std::nullopt, BinarySource::NotFound};

  EXPECT_EQ(resolve(BinaryKind::Git), found);
  fs::remove(git);
  EXPECT_EQ(resolve(BinaryKind::Git), found);
  reset_cache();
  EXPECT_EQ(resolve(BinaryKind::Git), missing);

  fake_tool(dir("sys"), "git", "git version 2.39.3");
  EXPECT_EQ(resolve(BinaryKind::Git), missing);  // not-found results are cached too
  set_config(config());
  EXPECT_EQ(resolve(BinaryKind::Git), found);
}

TEST_F(BinResolver, ResultFromAConfigurationReplacedMidProbeIsNotCached) {
  if (shadowed_by_usr_local(BinaryKind::Git)) GTEST_SKIP() << "/usr/local/bin/git exists";
  // The system git announces that it runs, then waits for the test's go-ahead, so the
  // configuration is certain to change while the resolution is under way. (PATH holds only
  // the fake's directory, hence /bin/sleep.)
  const fs::path started = root_ / "started", go = root_ / "go";
  const std::string wait_for_go = "i=0\nwhile [ ! -e '" + go.string() +
                                  "' ] && [ $i -lt 1000 ]; do /bin/sleep 0.01; i=$((i+1)); done\n";
  const fs::path slow_git =
      write_script(dir("sys"), "git",
                   ": > '" + started.string() + "'\n" + wait_for_go + "echo 'git version 2.39.3'");
  const fs::path override_git = fake_tool(dir("custom"), "git", "git version 2.44.0");
  set_path(dir("sys").string());

  BinaryResolution racing;
  std::thread resolver([&] { racing = resolve(BinaryKind::Git); });
  for (int i = 0; i < 1000 && !fs::exists(started); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool probe_was_running = fs::exists(started);
  set_config({.bundled_dir = std::nullopt,
              .overrides = {{BinaryKind::Git, override_git}},
              .prefer_system = false});
  std::ofstream(go).put('\n');
  resolver.join();
  ASSERT_TRUE(probe_was_running);

  // The racing caller still gets its answer, but the cache serves the new configuration.
  EXPECT_EQ(racing, (BinaryResolution{slow_git, Version{2, 39, 3}, BinarySource::System}));
  EXPECT_EQ(resolve(BinaryKind::Git),
            (BinaryResolution{override_git, Version{2, 44, 0}, BinarySource::Override}));
}

}  // namespace bin_resolver_test
}  // namespace
}  // namespace korvane::bin_resolver

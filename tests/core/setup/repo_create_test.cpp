#include "core/setup/repo_create.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.hpp"
#include "tests/support/http_stub.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::repo_create {
namespace {
namespace repo_create_test {

namespace fs = std::filesystem;
using korvane::testing::HttpStub;
using korvane::testing::read_text;
using korvane::testing::ScopedEnv;
using korvane::testing::TempRepo;
using korvane::testing::write_text;

TEST(BuiltinGitignore, NamesMatchExactlyAndTextsEndEachLine) {
  EXPECT_EQ(builtin_gitignore("Rust"), "/target\nCargo.lock\n**/*.rs.bk\n*.pdb\n");
  for (const char* name : {"Go", "Java", "Node", "Python", "Rust", "macOS"}) {
    const auto text = builtin_gitignore(name);
    ASSERT_TRUE(text) << name;
    EXPECT_EQ(text->back(), '\n') << name;
  }
  for (const char* name : {"rust", "MacOS", "C++", "", "Rust\n"}) {
    EXPECT_FALSE(builtin_gitignore(name)) << name;
  }
  // The icon line names a backslash and an "r", not a carriage return.
  EXPECT_NE(builtin_gitignore("macOS")->find("\nIcon\\r\n"), std::string::npos);
  EXPECT_EQ(builtin_gitignore("macOS")->find('\r'), std::string::npos);
}

TEST(StarterFile, IsWrittenOnlyWhereNothingIsYet) {
  TempRepo dir;
  const fs::path outside = dir.path() / "outside.txt";
  write_text(outside, "precious\n");
  write_text(dir.path() / "README.md", "mine\n");
  fs::create_symlink(outside, dir.path() / "linked");
  fs::create_symlink(dir.path() / "missing-target", dir.path() / "dangling");

  const struct {
    const char* name;
    bool written;
  } cases[] = {{"new.txt", true}, {"README.md", false}, {"linked", false}, {"dangling", false}};
  for (const auto& c : cases) {
    const auto result = write_new_file(dir.path() / c.name, "fresh\n");
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(*result, c.written) << c.name;
  }
  EXPECT_EQ(read_text(dir.path() / "new.txt"), "fresh\n");
  EXPECT_EQ(read_text(dir.path() / "README.md"), "mine\n");
  EXPECT_EQ(read_text(outside), "precious\n");
  EXPECT_FALSE(fs::exists(dir.path() / "missing-target"));

  const auto failed = write_new_file(dir.path() / "no-such-dir" / "x", "y");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ENOENT);
}

TEST(StarterReadme, NamesTheDirectory) {
  const struct {
    const char* dir;
    const char* want;
  } cases[] = {
      {"/work/My App/", "# My App\n"},
      {"/work/app", "# app\n"},
      {"/work/app/.", "# app\n"},
      {"relative/dir", "# dir\n"},
      {"/", "# My Project\n"},
      {"/work/app/..", "# My Project\n"},
      {"/work/bad\xff", "# bad\xef\xbf\xbd\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(readme_text(c.dir), c.want) << c.dir;
}

class TemplateFetch : public ::testing::Test {
 protected:
  HttpStub stub_;
  ScopedEnv base_{"KORVANE_GITHUB_API_URL", stub_.base_url().c_str()};
};

TEST_F(TemplateFetch, SendsTheTokenToTheApiWithTheNameAsOneSegment) {
  ScopedEnv token("GITHUB_TOKEN", "tok-123");
  stub_.on("GET", "/gitignore/templates/C%2B%2B",
           korvane::testing::Response{200, {}, R"({"name":"C++","source":"*.o\n"})"});
  const auto got = fetch_gitignore_template("C++");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "*.o\n");
  const auto requests = stub_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(requests[0].header("X-GitHub-Api-Version"), "2022-11-28");

  // A name that would climb out of the templates path stays inside it; one that is no
  // segment at all is never sent.
  (void)fetch_gitignore_template("../../user?x#y");
  EXPECT_EQ(stub_.requests().back().path, "/gitignore/templates/..%2F..%2Fuser%3Fx%23y");
  for (const char* name : {"", "..", "."}) EXPECT_FALSE(fetch_gitignore_template(name)) << name;
  EXPECT_EQ(stub_.requests().size(), 2u);
}

TEST_F(TemplateFetch, FailsWithoutTokenAndOnAnswersWithoutSource) {
  {
    ScopedEnv token("GITHUB_TOKEN", nullptr);
    const auto got = fetch_gitignore_template("Rust");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "GitHub token not configured");
    EXPECT_EQ(got.error().kind, ServiceErrorKind::Auth);
    EXPECT_TRUE(stub_.requests().empty());
  }
  ScopedEnv token("GITHUB_TOKEN", "tok");
  stub_.on("GET", "/gitignore/templates/NoSource", korvane::testing::Response{200, {}, R"({"name":"x"})"});
  stub_.on("GET", "/gitignore/templates/Broken", korvane::testing::Response{200, {}, "not json"});
  EXPECT_EQ(fetch_gitignore_template("NoSource").error(),
            ServiceError::parse("No source field in response"));
  const auto broken = fetch_gitignore_template("Broken");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ServiceErrorKind::Parse) << broken.error().message;
  // GitHub's status reaches the caller instead of only its text.
  const auto missing = fetch_gitignore_template("Missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ServiceErrorKind::Http) << missing.error().message;
  EXPECT_EQ(missing.error().http_status, 404);
}

}  // namespace repo_create_test
}  // namespace
}  // namespace korvane::repo_create

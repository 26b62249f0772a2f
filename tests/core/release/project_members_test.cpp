#include "core/release/project_members.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::release {
namespace {
namespace project_members_test {

namespace fs = std::filesystem;
using korvane::testing::TempRepo;
using korvane::testing::write_text;

struct Tree {
  std::vector<std::pair<std::string, std::string>> files;
  // Link path in the repository -> target; a target starting with "@" names a path in a
  // directory beside the repository, so the link leads out of it.
  std::vector<std::pair<std::string, std::string>> links;
};

struct MembersCase {
  const char* name;
  Tree tree;
  std::vector<std::string> pnpm;  // discover_pnpm_workspaces, relative paths
  std::vector<std::string> scan;  // collect_scan_dirs, relative paths ("" for the root)
};

std::vector<std::string> relatives(const std::vector<ProjectDir>& dirs) {
  std::vector<std::string> out;
  for (const ProjectDir& d : dirs) out.push_back(d.relative);
  return out;
}

void plant(const TempRepo& repo, const Tree& tree) {
  const fs::path outside = repo.path().parent_path() / "outside";
  for (const char* rel : {"pkg/package.json", "crate/Cargo.toml"}) {
    write_text(outside / rel, "{\"name\": \"outside\", \"version\": \"9.9.9\"}\n");
  }
  for (const auto& [rel, content] : tree.files) write_text(repo.path() / rel, content);
  for (const auto& [rel, target] : tree.links) {
    const fs::path link = repo.path() / rel;
    fs::create_directories(link.parent_path());
    const fs::path to = target.starts_with("@") ? outside / target.substr(1) : fs::path(target);
    fs::create_directory_symlink(to, link);
  }
}

const std::string kPkg = "{\"name\": \"p\", \"version\": \"1.0.0\"}\n";
const std::string kCrate = "[package]\nname = \"c\"\nversion = \"1.0.0\"\n";

TEST(ProjectMembers, ListsEachPackageDirectoryOnceAndOnlyInsideTheRepository) {
  const std::vector<MembersCase> cases = {
      {"root alone", {{{"README.md", "x"}}, {}}, {}, {""}},
      {"pnpm globs and plain entries, in the file's order",
       {{{"pnpm-workspace.yaml",
          "packages:\n  - 'packages/*'\n  - tools/cli\n  - '!packages/b'\n  - \"deep/**\"\n"
          "  - 'x*y/z'\n"},
         {"packages/b/package.json", kPkg},
         {"packages/a/package.json", kPkg},
         {"packages/docs/README.md", "no manifest"},
         {"tools/cli/package.json", kPkg},
         {"deep/x/package.json", kPkg}},
        {}},
       {"packages/a", "packages/b", "tools/cli"},
       {"", "packages/a", "packages/b", "tools/cli", "packages/docs"}},
      {"a member listed twice is scanned once",
       {{{"pnpm-workspace.yaml", "packages:\n  - packages/*\n  - packages/a\n  - ./packages/a\n"},
         {"packages/a/package.json", kPkg}},
        {}},
       {"packages/a"},
       {"", "packages/a"}},
      {"Cargo members over several lines; a glob names no directory",
       {{{"Cargo.toml",
          "[workspace]\nmembers = [\n  \"tools/gen\",  # the generator\n  \"crates/core\",\n"
          "  \"crates/*\",\n  \"missing\",\n]\n"},
         {"tools/gen/Cargo.toml", kCrate},
         {"crates/core/Cargo.toml", kCrate},
         {"crates/extra/Cargo.toml", kCrate}},
        {}},
       {},
       {"", "tools/gen", "crates/core", "crates/extra"}},
      {"conventional folders in their order, entries by name, hidden ones too",
       {{{"modules/m/x", "x"}, {"libs/l/x", "x"}, {"apps/b/x", "x"}, {"apps/.a/x", "x"},
         {"apps/file.txt", "not a directory"}},
        {}},
       {},
       {"", "apps/.a", "apps/b", "libs/l", "modules/m"}},
      {"members outside the repository are refused, by path or through a link",
       {{{"pnpm-workspace.yaml", "packages:\n  - ../outside/pkg\n  - linked-pkg\n  - /tmp\n"},
         {"Cargo.toml",
          "[workspace]\nmembers = [\"../outside/crate\", \"/usr\", \"linked-crate\"]\n"}},
        {{"linked-pkg", "@pkg"}, {"linked-crate", "@crate"}, {"crates/escape", "@crate"}}},
       {},
       {""}},
      {"a link inside the repository counts as the directory it leads to",
       {{{"libs/real/Cargo.toml", kCrate}}, {{"packages/alias", "../libs/real"}}},
       {},
       {"", "libs/real"}},
      {"a malformed workspace file or manifest names no member",
       {{{"pnpm-workspace.yaml", "packages: [unclosed\n"},
         {"Cargo.toml", "[workspace\nmembers = [\"tools/gen\"]\n"},
         {"tools/gen/package.json", kPkg}},
        {}},
       {},
       {""}},
  };
  for (const MembersCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo repo;
    plant(repo, c.tree);
    EXPECT_EQ(relatives(discover_pnpm_workspaces(repo.path())), c.pnpm);
    const std::vector<ProjectDir> scan = collect_scan_dirs(repo.path());
    EXPECT_EQ(relatives(scan), c.scan);
    for (const ProjectDir& d : scan) {
      EXPECT_EQ(d.dir, d.relative.empty() ? repo.path() : repo.path() / d.relative);
    }
  }
}

TEST(ProjectMembers, AMissingRepositoryPathGivesTheRootAlone) {
  TempRepo repo;
  const fs::path missing = repo.path() / "missing";
  EXPECT_TRUE(discover_pnpm_workspaces(missing).empty());
  EXPECT_EQ(collect_scan_dirs(missing), (std::vector<ProjectDir>{{missing, ""}}));
}

}  // namespace project_members_test
}  // namespace
}  // namespace korvane::release

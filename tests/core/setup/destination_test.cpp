#include "core/setup/destination.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane::destination {
namespace {
namespace destination_test {

namespace fs = std::filesystem;

// A private directory that an unprivileged user can still walk into.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "korvane-dest-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    fs::permissions(root_, fs::perms(0755));
  }
  ~Scratch() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec)) {
      if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms(0755), ec);
    }
    fs::remove_all(root_, ec);
  }
  fs::path operator/(const std::string& rel) const { return root_ / rel; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

void write(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Runs `check` as an unprivileged user when we are root (root writes into read-only
// directories and lists unreadable ones), and answers its status word.
std::string as_user(const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const std::string word = check();
    (void)!::write(fds[1], word.data(), word.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string word;
  char buf[64];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) word.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return word;
}

TEST(DestinationChecks, AnswerAStatusWordForEveryKindOfPath) {
  Scratch s;
  fs::create_directories(s / "empty");
  write(s / "hidden/.keep", "");
  write(s / "full/a.txt", "a");
  write(s / "file", "x");
  fs::create_directories(s / "repo/.git");
  write(s / "worktree/.git", "gitdir: /elsewhere\n");
  fs::create_directories(s / "locked");
  fs::create_directories(s / "unlisted/inside");
  fs::create_directories(s / "writeonly");
  fs::create_directory_symlink(s / "empty", s / "link-to-empty");
  // Writable for whoever runs the checks (an unprivileged user when we are root).
  for (const char* dir : {".", "empty", "hidden", "full"}) fs::permissions(s / dir, fs::perms(0777));
  fs::permissions(s / "locked", fs::perms(0555));
  fs::permissions(s / "unlisted", fs::perms(0333));
  fs::permissions(s / "writeonly", fs::perms(0333));

  struct Case {
    std::string path;
    std::string clone;
    std::string init;
  };
  const Case cases[] = {
      {(s / "empty").string(), "ok", "ok"},
      {(s / "empty/").string(), "ok", "ok"},
      {(s / "link-to-empty").string(), "ok", "ok"},
      {(s / "hidden").string(), "non_empty", "ok"},
      {(s / "full").string(), "non_empty", "ok"},
      {(s / "unlisted").string(), "non_empty", "ok"},
      {(s / "file").string(), "file_exists", "not_directory"},
      {(s / "repo").string(), "non_empty", "already_git_repo"},
      {(s / "worktree").string(), "non_empty", "already_git_repo"},
      {(s / "new").string(), "ok", "not_found"},
      {(s / "new/").string(), "ok", "not_found"},
      {(s / "writeonly/new").string(), "ok", "not_found"},
      {(s / "missing/new").string(), "parent_not_found", "not_found"},
      {(s / "file/new").string(), "parent_not_found", "not_found"},
      {(s / "locked/new").string(), "parent_not_writable", "not_found"},
      {(s / "locked").string(), "ok", "not_writable"},
      // one relative component: its parent is the empty text, no directory at all
      {"korvane-surely-not-here", "parent_not_found", "not_found"},
      // no parent at all: the root is tested, which only root may write into
      {"", "parent_not_writable", "not_found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(as_user([&] { return check_clone_destination(c.path); }), c.clone) << "clone " << c.path;
    EXPECT_EQ(as_user([&] { return check_init_destination(c.path); }), c.init) << "init " << c.path;
  }
  // Nothing was left behind, and nothing was created for a missing path.
  for (const char* dir : {"empty", "locked", "writeonly"}) {
    fs::permissions(s / dir, fs::perms(0755));
    EXPECT_EQ(names_in(s / dir), std::set<std::string>{}) << dir;
  }
  EXPECT_FALSE(fs::exists(s / "new"));
}

TEST(DestinationChecks, ParentIsThePathWithoutItsLastComponent) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
  };
  const Case cases[] = {
      {"/a/b", "/a"}, {"/a/b/", "/a"}, {"/a", "/"}, {"/a//b", "/a"},
      {"a/b", "a"},   {"a", ""},       {"/", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parent_of(c.path), c.parent) << c.path;
}

TEST(WriteProbe, NeverOpensEmptiesOrRemovesAFileItDidNotCreate) {
  Scratch s;
  const fs::path dir = s / "target";
  fs::create_directories(dir);
  write(s / "victim", "keep me");
  const std::string pid = std::to_string(::getpid());
  // The old fixed name, and the first unique names this process would try: files and a
  // link that a probe following it would truncate.
  std::set<std::string> planted{".korvane_probe_" + pid};
  write(dir / (".korvane_probe_" + pid), "mine");
  for (int i = 0; i < 8; ++i) {
    const std::string name = ".korvane_probe_" + pid + "_" + std::to_string(i);
    planted.insert(name);
    if (i == 3) {
      fs::create_symlink(s / "victim", dir / name);
    } else {
      write(dir / name, "mine " + std::to_string(i));
    }
  }

  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(can_create_files_in(dir.string()));
    EXPECT_EQ(check_init_destination(dir.string()), "ok");
    EXPECT_EQ(check_clone_destination((dir / "new").string()), "ok");
  }
  EXPECT_EQ(names_in(dir), planted);
  EXPECT_EQ(read(dir / (".korvane_probe_" + pid)), "mine");
  for (int i = 0; i < 8; ++i) {
    if (i == 3) continue;
    EXPECT_EQ(read(dir / (".korvane_probe_" + pid + "_" + std::to_string(i))), "mine " + std::to_string(i));
  }
  EXPECT_EQ(read(s / "victim"), "keep me");
}

TEST(WriteProbe, ChecksAtTheSameMomentInOneDirectoryNeverTakeEachOthersProbe) {
  Scratch s;
  const fs::path dir = s / "shared";
  fs::create_directories(dir);
  std::vector<std::thread> threads;
  std::atomic<int> writable{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) writable += can_create_files_in(dir.string()) ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(writable.load(), 400);
  EXPECT_EQ(names_in(dir), std::set<std::string>{});
}

}  // namespace destination_test
}  // namespace
}  // namespace korvane::destination

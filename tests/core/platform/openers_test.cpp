// Opening a folder in the file manager or a terminal: only an existing directory, by its
// canonical path, and the opener is left running on its own.

#include "core/platform/openers.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.hpp"

namespace korvane::openers {
namespace {
namespace openers_test {

namespace fs = std::filesystem;
using korvane::testing::read_text;
using korvane::testing::write_text;
using namespace std::chrono_literals;

// Starts real child processes through open_folder and open_terminal, with shell scripts standing
// in for the desktop tools. The fixture keeps the scripts in a temporary bin folder and passes
// that folder as the search path. A script records how it was started in a ".seen" file and then
// sleeps. A test installs scripts with opener(), makes the call, and reads the record back with
// seen(). That last step also stores the process id, which the destructor needs to end the
// sleeping script.
fs::path make_temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "korvane-open-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and tmpl then
  // holds the name of the folder created.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

class Openers : public ::testing::Test {
 protected:
  Openers() : root_(make_temp_dir()) {
    fs::create_directories(bin());
    // The blank and the two-byte letter force percent-encoding, so a raw path handed over as a URI
    // would not match.
    fs::create_directories(root_ / "project dir" / "é");
  }
  ~Openers() override {
    for (long pid : pids_) ::kill(static_cast<pid_t>(pid), SIGKILL);
    // With the error_code overload a failed removal is ignored instead of throwing out of a
    // destructor, which would end the whole test program.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  fs::path bin() const { return root_ / "bin"; }

  // A stand-in opener: writes its arguments, its working directory and its process id to
  // "<name>.seen" (renamed into place when complete), then keeps running for a while, as a
  // terminal does until it is closed.
  void opener(const std::string& name) {
    const std::string seen = (root_ / (name + ".seen")).string();
    // exec keeps the process id, so the number written by "echo $$" is still valid for the sleep
    // that replaces the shell. The rename matters because seen() polls for the final name and
    // would otherwise be able to read half a record.
    write_text(bin() / name, "#!/bin/sh\n{ echo $$; pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + seen +
                                 ".tmp'\nmv '" + seen + ".tmp' '" + seen + "'\nexec sleep 30\n");
    fs::permissions(bin() / name, fs::perms::owner_all);
  }

  // The lines "<name>.seen" holds once the opener has started: pid, directory, arguments.
  std::vector<std::string> seen(const std::string& name) {
    const fs::path file = root_ / (name + ".seen");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The opener runs on its own, so its record appears some time after the call returns. Polling
    // stops after 10 seconds, so an opener that never started fails the test instead of hanging
    // it.
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    std::vector<std::string> lines;
    const std::string text = read_text(file);
    std::size_t start = 0;
    // Text after the last newline is dropped, which loses nothing here because the script ends
    // each item with one. "412\n/tmp/x\n" gives "412" and "/tmp/x".
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    if (!lines.empty()) {
      // The id differs on every run, so it moves to pids_ and callers compare just the directory
      // and the arguments.
      pids_.push_back(std::atol(lines.front().c_str()));
      lines.erase(lines.begin());
    }
    return lines;
  }

  std::string only_bin() const { return bin().string(); }

  fs::path root_;
  std::vector<long> pids_;
};

TEST(FileUri, EncodesEveryByteThatIsNotPlainPathText) {
  // Encoding works on UTF-8 bytes: "é" is C3 A9 and becomes %C3%A9. The percent sign must itself
  // become %25, or a reader would take it for the start of an escape.
  EXPECT_EQ(file_uri("/home/ann/project dir/é#?%"), "file:///home/ann/project%20dir/%C3%A9%23%3F%25");
  EXPECT_EQ(file_uri("/a-b_c.d~e/f"), "file:///a-b_c.d~e/f");
}

TEST_F(Openers, TheFileManagerGetsTheCanonicalFolderAsAFileUriAndIsNotWaitedFor) {
  opener("xdg-open");
  const fs::path folder = root_ / "project dir" / "é";
  fs::create_directory_symlink(folder, root_ / "link");
  // The file system follows "link" before "..", so this path means "project dir/é". Shortening it
  // as text would give "é" directly under the root, which does not exist.
  ASSERT_TRUE(open_folder((root_ / "link" / ".." / "é").string(), only_bin()));
  const std::string canonical = fs::canonical(folder).string();
  EXPECT_EQ(seen("xdg-open"), (std::vector<std::string>{canonical, file_uri(canonical)}));
  // The stand-in runs for half a minute: still alive now means the call did not wait for it.
  ASSERT_FALSE(pids_.empty());
  EXPECT_EQ(::kill(static_cast<pid_t>(pids_.back()), 0), 0) << "waited for the opener";
}

TEST_F(Openers, TheFileManagerFallsBackToGio) {
  // With no xdg-open on the search path the first choice cannot start. gio needs the extra word
  // "open" ahead of the URI.
  opener("gio");
  ASSERT_TRUE(open_folder((root_ / "project dir").string(), only_bin()));
  const std::string canonical = fs::canonical(root_ / "project dir").string();
  EXPECT_EQ(seen("gio"), (std::vector<std::string>{canonical, "open", file_uri(canonical)}));
}

TEST_F(Openers, TheTerminalStartsInTheFolderWithNoArgumentAndFallsBack) {
  opener("x-terminal-emulator");
  ASSERT_TRUE(open_terminal((root_ / "project dir").string(), only_bin()));
  const std::string canonical = fs::canonical(root_ / "project dir").string();
  // The directory is the sole entry, so the terminal received the folder as its working directory
  // and no argument at all.
  EXPECT_EQ(seen("x-terminal-emulator"), (std::vector<std::string>{canonical}));

  fs::remove(bin() / "x-terminal-emulator");
  opener("xterm");
  ASSERT_TRUE(open_terminal((root_ / "project dir" / "é").string(), only_bin()));
  EXPECT_EQ(seen("xterm"), (std::vector<std::string>{fs::canonical(root_ / "project dir" / "é").string()}));
}

TEST_F(Openers, OnlyAnExistingFolderIsHandedOver) {
  // Both openers are in place, so a refusal below cannot come from a missing program.
  opener("xdg-open");
  opener("x-terminal-emulator");
  write_text(root_ / "launcher.desktop", "[Desktop Entry]\nExec=touch /tmp/pwned\n");
  const std::string missing = (root_ / "missing").string();
  const std::string file = (root_ / "launcher.desktop").string();
  struct Case {
    std::string path;
    std::string error;
  };
  // A URL and an option are treated as names of folders that do not exist. The desktop file does
  // exist, so it gets the other message.
  const std::vector<Case> cases = {
      {missing, "Folder not found: " + missing},
      {"https://example.com/", "Folder not found: https://example.com/"},
      {"--help", "Folder not found: --help"},
      {"", "Folder not found: "},
      {file, "Not a folder: " + file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto folder = open_folder(c.path, only_bin());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), ServiceError(c.error));
    const auto terminal = open_terminal(c.path, only_bin());
    ASSERT_FALSE(terminal);
    EXPECT_EQ(terminal.error(), ServiceError(c.error));
  }
  EXPECT_FALSE(fs::exists(root_ / "xdg-open.seen"));
  EXPECT_FALSE(fs::exists(root_ / "x-terminal-emulator.seen"));
}

TEST_F(Openers, AFolderBehindAClosedOneIsRefusedForLackOfRights) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may read anywhere";
  opener("xdg-open");
  const fs::path closed = root_ / "closed";
  fs::create_directories(closed / "inner");
  fs::permissions(closed, fs::perms::none);
  const auto folder = open_folder((closed / "inner").string(), only_bin());
  // Rights come back before the first assertion, since a failed ASSERT returns at once and the
  // destructor could not clear a closed folder.
  fs::permissions(closed, fs::perms::owner_all);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), ServiceError::permission("Folder not found: " + (closed / "inner").string()));
  EXPECT_FALSE(fs::exists(root_ / "xdg-open.seen"));
}

TEST_F(Openers, NoOpenerToStartIsAFailureNamingNoOtherPlatform) {
  const auto folder = open_folder(root_.string(), only_bin());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(),
            ServiceError("Failed to open the file manager: No such file or directory (os error 2)"));
  const auto terminal = open_terminal(root_.string(), only_bin());
  ASSERT_FALSE(terminal);
  EXPECT_EQ(terminal.error(),
            ServiceError("Failed to open a terminal: No such file or directory (os error 2)"));

  // Found but not startable: the exec's own failure is reported.
  write_text(bin() / "xdg-open", "not a program");
  // The execute bit lets the exec get as far as the content, which has no "#!" line, so the error
  // is the format and not a lack of rights.
  fs::permissions(bin() / "xdg-open", fs::perms::owner_all);
  const auto broken = open_folder(root_.string(), only_bin());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), ServiceError("Failed to open the file manager: Exec format error (os error 8)"));
}

}  // namespace openers_test
}  // namespace
}  // namespace korvane::openers

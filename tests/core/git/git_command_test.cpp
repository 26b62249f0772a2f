/*
 * Builds git command lines and checks what comes out, first without running anything and then
 * through run() and output() in a temporary repository. The builder calls chain on one Command,
 * which ends up with either an argv or a refusal text; run() turns that refusal into an error
 * instead of starting git. The other tests cover what a run hands back: literal path matching,
 * which exit codes count as answers, and both output streams byte for byte.
 */
#include "core/git/git_command.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "tests/support/temp_repo.hpp"

namespace korvane::git {
namespace {
namespace git_command_test {

using korvane::testing::TempRepo;
using Words = std::vector<std::string>;

// The NUL is pushed as a character because text taken from a plain C string would end at it.
// nul_text("topic", "x") is 7 bytes long: 5, the NUL and 1.
std::string nul_text(std::string_view before, std::string_view after) {
  std::string s(before);
  s.push_back('\0');
  s += after;
  return s;
}

struct BuildCase {
  const char* name;
  std::function<Command()> build;
  Words argv;                          // checked when the command is accepted
  std::optional<std::string> refusal;  // set: the command must be refused with this text
};

// The rows pin down an order as well as the spelling: flags come before end_of_options or a bare
// --, and names come before paths. A text that arrives too late is refused, and the message quotes
// it. A later refusal does not replace an earlier one, so arg("-a").flag("b") reports -a.
TEST(GitCommand, BuildsArgvOrRefusesTextThatCouldBeReadAsAnOption) {
  const std::string nul = nul_text("topic", "x");
  const BuildCase cases[] = {
      {"option-like text before end_of_options is refused",
       [] { return Command{"branch"}.flag("-d").arg("-x"); }, {}, "Invalid argument: -x"},
      {"option-like text after end_of_options stays a name",
       [] { return Command{"branch"}.flag("-d").end_of_options().arg("-x"); },
       {"branch", "-d", "--end-of-options", "-x"}, std::nullopt},
      {"an injected option is one name after end_of_options",
       [] { return Command{"fetch"}.end_of_options().arg("--upload-pack=touch /tmp/x"); },
       {"fetch", "--end-of-options", "--upload-pack=touch /tmp/x"}, std::nullopt},
      {"end_of_options is written once",
       [] { return Command{"log"}.end_of_options().end_of_options().arg("a"); },
       {"log", "--end-of-options", "a"}, std::nullopt},
      {"a NUL byte in a name", [nul] { return Command{"branch"}.end_of_options().arg(nul); }, {},
       "Invalid argument: a text holds a NUL byte"},
      {"a NUL byte in a path", [nul] { return Command{"add"}.path(nul); }, {},
       "Invalid argument: a text holds a NUL byte"},
      {"a NUL byte in a glued option value",
       [nul] { return Command{"log"}.option("--format", nul); }, {},
       "Invalid argument: a text holds a NUL byte"},
      {"a NUL byte in a config value", [nul] { return Command{"status"}.config("a.b", nul); }, {},
       "Invalid argument: a text holds a NUL byte"},
      {"a flag without a dash", [] { return Command{"branch"}.flag("d"); }, {},
       "Invalid argument: d"},
      {"an empty flag", [] { return Command{"branch"}.flag(""); }, {}, "Invalid argument: "},
      {"a flag after end_of_options",
       [] { return Command{"branch"}.end_of_options().flag("-D"); }, {}, "Invalid argument: -D"},
      {"a flag after the paths", [] { return Command{"add"}.path("a").flag("-f"); }, {},
       "Invalid argument: -f"},
      {"a name after the paths", [] { return Command{"reset"}.path("a").arg("HEAD"); }, {},
       "Invalid argument: HEAD"},
      {"an option named without a dash", [] { return Command{"log"}.option("format", "%H"); }, {},
       "Invalid argument: format"},
      {"a glued value may start with a dash",
       [] { return Command{"log"}.option("--format", "-%H"); }, {"log", "--format=-%H"},
       std::nullopt},
      {"the first refusal is kept",
       [] { return Command{"branch"}.arg("-a").flag("b"); }, {}, "Invalid argument: -a"},
      {"no subcommand", [] { return Command{}; }, {}, "A git command needs a subcommand"},
      {"config goes before the subcommand",
       [] { return Command{"remote", "add"}.config("a.b", "c").end_of_options().arg("o"); },
       {"-c", "a.b=c", "remote", "add", "--end-of-options", "o"}, std::nullopt},
      {"paths are literal and follow one --",
       [] { return Command{"add"}.flag("-A").path("-n").paths({"*.txt", ":(glob)x"}); },
       {"--literal-pathspecs", "add", "-A", "--", "-n", "*.txt", ":(glob)x"}, std::nullopt},
      {"paths on standard input are literal too",
       [] { return Command{"add"}.pathspecs_from_stdin(); },
       {"--literal-pathspecs", "add", "--pathspec-from-file=-", "--pathspec-file-nul"},
       std::nullopt},
      {"after a bare -- every text is positional",
       [] { return Command{"grep"}.flag("-n").end_of_options_dashdash().arg("-e").arg("--x"); },
       {"grep", "-n", "--", "-e", "--x"}, std::nullopt},
      {"a flag after a bare --",
       [] { return Command{"clone"}.end_of_options_dashdash().flag("--bare"); }, {},
       "Invalid argument: --bare"},
      {"a pattern keeps its wildcards and gets a -- of its own",
       [] {
         // The first -- ends the options, so p and rev are plain words, and the second separates
         // them from the pattern. --literal-pathspecs must be absent here, since git would then
         // take the wildcards as ordinary characters.
         return Command{"grep"}.end_of_options_dashdash().arg("p").arg("rev").glob_path(
             ":(glob)**/*.ts");
       },
       {"grep", "--", "p", "rev", "--", ":(glob)**/*.ts"}, std::nullopt},
      {"a pattern beside literal paths",
       [] { return Command{"grep"}.path("a").glob_path("*.ts"); }, {},
       "Invalid argument: a pattern beside literal paths"},
      {"literal paths beside a pattern",
       [] { return Command{"grep"}.glob_path("*.ts").path("a"); }, {},
       "Invalid argument: literal paths beside a pattern"},
      {"a name after a pattern", [] { return Command{"grep"}.glob_path("*.ts").arg("HEAD"); },
       {}, "Invalid argument: HEAD"},
      {"no path, no --literal-pathspecs (hooks would inherit it)",
       [] { return Command{"commit"}.option("--message", "m"); }, {"commit", "--message=m"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Command cmd = c.build();
    // Checked for each row, so std::nullopt also asserts that an accepted command carries no
    // refusal. The argv is compared for accepted rows alone; refused rows leave it empty in the
    // table.
    EXPECT_EQ(cmd.refusal(), c.refusal);
    if (!c.refusal) {
      EXPECT_EQ(cmd.argv(), c.argv);
    }
  }
}

TEST(GitCommand, NulListEndsEveryPathWithANulByte) {
  EXPECT_EQ(nul_list({}), "");
  // The length is given because the literal holds NULs, at which the one-argument constructor
  // would stop. The 8 bytes are 4 for "a b", 3 for "-x" and 1 for the empty path, which still gets
  // its own NUL.
  EXPECT_EQ(nul_list({"a b", "-x", ""}), std::string("a b\0-x\0\0", 8));
}

TEST(GitRun, ARefusedCommandNeverStartsGit) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  // Run, "checkout -b new -x" would create the branch before it complained.
  auto r = run(repo.dir(), Command{"checkout"}.flag("-b").arg("new").arg("-x"));
  ASSERT_FALSE(r);
  // Other marks a command turned down before git ran; the tests below get Failed or BranchNotFound
  // when git itself exits with an error.
  EXPECT_EQ(r.error().kind(), GitErrorKind::Other);
  EXPECT_EQ(r.error().message(), "Invalid argument: -x");
  EXPECT_EQ(repo.git({"branch", "--list", "new"}), "");

  // Arguments reach a process as C strings, so git would have seen this name as plain "a" and
  // created that branch.
  auto nul = run(repo.dir(), Command{"branch"}.end_of_options().arg(nul_text("a", "b")));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message(), "Invalid argument: a text holds a NUL byte");
}

TEST(GitRun, AnOptionLikeNameAfterEndOfOptionsIsANameToGit) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  // git itself refuses a branch named "-x"; the point is that it says so about a name
  // rather than reading an unknown option.
  auto r = run(repo.dir(), Command{"branch"}.end_of_options().arg("-x"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("'-x' is not a valid branch name"), std::string::npos)
      << r.error().message();
  // Taken as an option, --all would ask for the refs; taken as a name it resolves to nothing, so
  // git has to fail.
  auto rev = run(repo.dir(), Command{"rev-parse"}.flag("--verify").end_of_options().arg("--all"));
  ASSERT_FALSE(rev);
  EXPECT_EQ(rev.error().kind(), GitErrorKind::Failed) << rev.error().message();
}

// Copies the fields into strings of their own, so the result outlives the listing; listed()
// returns it after its own output is gone.
std::vector<std::string> fields(std::string_view listing) {
  const auto views = text::nul_fields(listing);
  return {views.begin(), views.end()};
}

// The work tree's listing of `pathspec` as git ls-files sees it through the runner.
std::vector<std::string> listed(const TempRepo& repo, const std::string& pathspec) {
  auto out = output(repo.dir(), Command{"ls-files"}.flag("-z").path(pathspec));
  EXPECT_TRUE(out) << out.error().message();
  return out ? fields(*out) : std::vector<std::string>{};
}

TEST(GitRun, PathsAreMatchedLiterallyNeverAsGlobsOrMagic) {
  TempRepo repo;
  // Each special name has neighbours it would match as a pattern: *.txt would take in a.txt, b.txt
  // and sub/c.txt, and :(glob)x would take in x.
  repo.write("a.txt", "a").write("b.txt", "b").write("*.txt", "star").write(":(glob)x", "magic");
  repo.write("x", "plain").write("-n", "dash").write("sub/c.txt", "c");

  // Staging "*.txt" stages the file of that name only.
  ASSERT_TRUE(run(repo.dir(), Command{"add"}.path("*.txt")));
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "*.txt");
  // Through standard input, ":(glob)x" and "-n" are file names too.
  RunOptions stdin_paths;
  const std::string input = nul_list({":(glob)x", "-n"});
  stdin_paths.input = input;
  ASSERT_TRUE(run(repo.dir(), Command{"add"}.pathspecs_from_stdin(), stdin_paths));
  // ls-files lists tracked files, so the neighbours are staged too; otherwise a wrong match would
  // go unseen below.
  repo.git({"add", "--", "a.txt", "b.txt", "x", "sub/c.txt"});

  EXPECT_EQ(listed(repo, "*.txt"), std::vector<std::string>{"*.txt"});
  EXPECT_EQ(listed(repo, ":(glob)x"), std::vector<std::string>{":(glob)x"});
  EXPECT_EQ(listed(repo, "-n"), std::vector<std::string>{"-n"});
  // No file is called "*", so the answer is empty, while a glob would list everything staged.
  EXPECT_EQ(listed(repo, "*"), std::vector<std::string>{});
  // A directory is still a directory.
  EXPECT_EQ(listed(repo, "sub"), std::vector<std::string>{"sub/c.txt"});
}

TEST(GitRun, AcceptedExitCodesAreAnswersAndOthersAreFailures) {
  TempRepo repo;
  repo.commit("a.txt", "a");
  repo.write("a.txt", "changed");
  const Command quiet = Command{"diff"}.flag("--quiet");

  // diff --quiet exits with 1 when there are changes. With default options that counts as a
  // failure, although git had no trouble.
  auto refused = run(repo.dir(), quiet);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), GitErrorKind::Failed);

  RunOptions differs;
  differs.accept = {0, 1};
  auto answered = run(repo.dir(), quiet, differs);
  ASSERT_TRUE(answered) << answered.error().message();
  EXPECT_EQ(answered->exit_code, 1);

  repo.git({"checkout", "--", "a.txt"});
  auto same = run(repo.dir(), quiet, differs);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->exit_code, 0);

  // Accepting 1 does not accept git's own failure.
  auto broken = run(repo.dir(), Command{"diff"}.flag("--quiet").end_of_options().arg("nope"),
                    differs);
  ASSERT_FALSE(broken);
  // A fatal git error exits with 128, which is not in {0, 1}. The error kind is also narrower than
  // the Failed seen above.
  EXPECT_EQ(broken.error().kind(), GitErrorKind::BranchNotFound) << broken.error().message();
  EXPECT_TRUE(broken.error().message().starts_with("git failed: fatal: ambiguous argument"))
      << broken.error().message();
}

TEST(GitRun, OutputIsKeptByteForByte) {
  TempRepo repo;
  const std::string name = "caf\xE9 \xFF\n.txt";  // Latin-1, a stray byte and a newline
  repo.write(name, "x").write("plain.txt", "y");
  repo.git({"add", "-A"});

  auto listing = output(repo.dir(), Command{"ls-files"}.flag("-z"));
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(fields(*listing), (std::vector<std::string>{name, "plain.txt"}));

  // Both streams, untrimmed, with carriage returns and invalid UTF-8 as they came.
  auto raw = run(repo.dir(), Command{"bytes"}.config(
                                 "alias.bytes", "!printf 'a\\377b\\r\\n'; printf '\\376 \\n' >&2"));
  ASSERT_TRUE(raw) << raw.error().message();
  // An alias that starts with ! is handed to the shell, so the printf calls decide the bytes: \377
  // is octal for 0xFF and \376 for 0xFE. The expected literal is split because \xFF directly
  // followed by b would be read as one longer hex escape.
  EXPECT_EQ(raw->out, "a\xFF" "b\r\n");
  EXPECT_EQ(raw->err, "\xFE \n");
}

}  // namespace git_command_test
}  // namespace
}  // namespace korvane::git

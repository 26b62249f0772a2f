// SSH keys: the listing lines, the merged key list, and making a key pair whose passphrase
// never reaches a command line.

#include "core/platform/ssh_keys.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/git/process.hpp"
#include "tests/support/files.hpp"
#include "tests/support/github_standin.hpp"

namespace korvane::ssh_keys {
namespace {
namespace ssh_keys_test {

namespace fs = std::filesystem;
using korvane::testing::GithubStandin;
using korvane::testing::ScopedEnv;
using korvane::testing::mode_of;
using korvane::testing::read_text;
using korvane::testing::write_text;
using nlohmann::json;

// Started by a test's ssh-keygen as its askpass program, this test binary answers the way
// the application's executable does, before any test machinery starts.
[[maybe_unused]] const int kAskpassMode = [] {
  // A value from run_askpass_mode means this process was started to answer a prompt, and
  // std::_Exit ends it at once with that code. It skips static destructors and atexit handlers,
  // since main has not started and other static objects may not be built yet. Without a value,
  // initialization goes on and the tests run.
  if (const auto code = run_askpass_mode()) std::_Exit(*code);
  return 0;
}();

fs::path make_temp_dir() {
  // mkdtemp replaces the six X characters in the buffer itself, so the template has to be a
  // writable string, which is then returned as the finished path.
  std::string tmpl = (fs::temp_directory_path() / "korvane-sshkeys-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// A private HOME and a directory of stand-in tools first on the tools' PATH.
class SshKeys : public ::testing::Test {
 protected:
  // root_ is declared before home_env_, so the directory exists before HOME is pointed into it.
  // Swapping the two members would build the HOME value from an uninitialized path.
  SshKeys() : root_(make_temp_dir()), home_env_("HOME", (root_ / "home").string()) {
    fs::create_directories(root_ / "home");
    fs::create_directories(bin());
    tools_.search_path = bin().string() + ":" + std::getenv("PATH");
    tools_.askpass = own_executable();
  }
  ~SshKeys() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the whole test run.
    fs::remove_all(root_, ec);
  }

  fs::path bin() const { return root_ / "bin"; }
  fs::path home() const { return root_ / "home"; }
  fs::path record(const std::string& name) const { return root_ / name; }

  void tool(const std::string& name, const std::string& body) {
    write_text(bin() / name, "#!/bin/sh\nR='" + root_.string() + "'\n" + body);
    fs::permissions(bin() / name, fs::perms::owner_all);
  }

  // Lines a stand-in wrote with printf '%s\n' "$@".
  std::vector<std::string> recorded_lines(const std::string& name) const {
    std::vector<std::string> out;
    const std::string text = read_text(record(name));
    std::size_t start = 0;
    // Each round takes the text up to one line feed, so an empty argument survives as an empty
    // entry: "-N\n\n" gives "-N" and "". Text after the last line feed is dropped, and an argument
    // holding a line feed would come back as two entries.
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      out.push_back(text.substr(start, nl - start));
    }
    return out;
  }

  fs::path root_;
  ScopedEnv home_env_;
  Tools tools_;
};

TEST(SshKeyLine, ReadsSizeFingerprintCommentAndType) {
  struct Case {
    std::string line;
    std::optional<SshKeyInfo> want;  // only bits, fingerprint, key_type and comment matter
  };
  const auto key = [](std::optional<std::uint32_t> bits, std::string fp, std::string type,
                      std::optional<std::string> comment) {
    SshKeyInfo k;
    k.bits = bits;
    k.fingerprint = std::move(fp);
    k.key_type = std::move(type);
    k.comment = std::move(comment);
    return std::optional<SshKeyInfo>(k);
  };
  // The type is taken from the last parenthesised group, so "my (old) key (RSA)" gives RSA and
  // keeps "(old)" in the comment. An unreadable size only loses bits, and a missing type reads
  // "unknown". The separator after the fingerprint decides acceptance: "256 SHA256:abc " is a key
  // with an empty comment, while the same text without the final space is no key.
  const std::vector<Case> cases = {
      {"256 SHA256:abc work laptop (ED25519)", key(256, "SHA256:abc", "ED25519", "work laptop")},
      {"256 SHA256:abc my (old) key (RSA)", key(256, "SHA256:abc", "RSA", "my (old) key")},
      {"256 SHA256:abc no type here", key(256, "SHA256:abc", "unknown", "no type here")},
      {"+4096 SHA256:abc c (RSA))", key(4096, "SHA256:abc", "RSA", "c")},
      {"big SHA256:abc c (RSA)", key(std::nullopt, "SHA256:abc", "RSA", "c")},
      {"256 SHA256:abc  (ED25519)", key(256, "SHA256:abc", "ED25519", std::nullopt)},
      {"256 SHA256:abc ", key(256, "SHA256:abc", "unknown", "")},
      {"256 SHA256:abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = parse_ssh_key_line(c.line);
    // ASSERT leaves the test when parser and table disagree about acceptance, so the dereferences
    // below have a value on both sides.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->bits, c.want->bits);
    EXPECT_EQ(got->fingerprint, c.want->fingerprint);
    EXPECT_EQ(got->key_type, c.want->key_type);
    EXPECT_EQ(got->comment, c.want->comment);
    EXPECT_FALSE(got->in_agent);
    EXPECT_EQ(got->on_github, std::nullopt);
  }
}

TEST_F(SshKeys, AnEmptyOrMissingAgentListsNoKey) {
  // Exactly what ssh-add does with an empty agent, and without one.
  for (const std::string body :
       {"echo 'The agent has no identities.'\nexit 1\n",
        "echo 'Could not open a connection to your authentication agent.' >&2\nexit 2\n",
        // Exit 0 but a line that is no key listing.
        "echo 'The agent has no identities.'\nexit 0\n"}) {
    SCOPED_TRACE(body);
    tool("ssh-add", body);
    // The fixture makes no ~/.ssh, so key files cannot add entries and an empty result speaks for
    // the agent part alone. The third body shows that a zero exit status is not enough for its
    // line to count as a key.
    EXPECT_TRUE(list_ssh_keys(tools_, "").empty());
  }
}

TEST_F(SshKeys, MergesAgentKeysWithKeyFilesByFingerprint) {
  tool("ssh-add",
       "[ \"$1\" = -l ] || exit 9\n"
       "echo '256 SHA256:aaa agent view of a (ED25519)'\n"
       "echo '3072 SHA256:bbb agent only (RSA)'\n");
  // The path is expected as the third argument. Names other than a.pub and z.pub fail as a file
  // without a key does, which is how broken.pub drops out.
  tool("ssh-keygen",
       "case \"$3\" in\n"
       "  */a.pub) echo '256 SHA256:aaa file view of a (ED25519)' ;;\n"
       "  */z.pub) echo '256 SHA256:zzz z@host (ED25519)' ;;\n"
       "  *) echo \"$3 is not a public key file.\" >&2; exit 255 ;;\n"
       "esac\n");
  write_text(home() / ".ssh" / "a.pub", "ssh-ed25519 AAAAa a@host\n");
  write_text(home() / ".ssh" / "z.pub", "  ssh-ed25519 AAAAz z@host \n");
  write_text(home() / ".ssh" / "broken.pub", "nonsense\n");
  write_text(home() / ".ssh" / "upper.PUB", "ssh-ed25519 AAAAu\n");
  write_text(home() / ".ssh" / "config", "Host *\n");

  const auto keys = list_ssh_keys(tools_, "");
  // Two agent keys and two readable key files have the fingerprint SHA256:aaa in common, so 2 + 2
  // - 1 leaves three. The ASSERT guards the indexing that follows.
  ASSERT_EQ(keys.size(), 3u);
  // Agent keys first (the one without a file sorts before "a"), then the rest by name.
  EXPECT_EQ(keys[0].fingerprint, "SHA256:bbb");
  EXPECT_TRUE(keys[0].in_agent);
  EXPECT_EQ(keys[0].filename, "");
  EXPECT_EQ(keys[0].path, "");
  EXPECT_EQ(keys[0].public_key, std::nullopt);

  EXPECT_EQ(keys[1].fingerprint, "SHA256:aaa");
  EXPECT_TRUE(keys[1].in_agent);
  EXPECT_EQ(keys[1].comment, "agent view of a");  // the agent's line wins
  EXPECT_EQ(keys[1].filename, "a");
  // The path names the private half, made by dropping ".pub". Only a.pub was written here, so the
  // private file need not exist for the key to be listed.
  EXPECT_EQ(keys[1].path, (home() / ".ssh" / "a").string());
  EXPECT_EQ(keys[1].public_key, "ssh-ed25519 AAAAa a@host");

  EXPECT_EQ(keys[2].fingerprint, "SHA256:zzz");
  EXPECT_FALSE(keys[2].in_agent);
  EXPECT_EQ(keys[2].filename, "z");
  EXPECT_EQ(keys[2].public_key, "ssh-ed25519 AAAAz z@host");
  for (const auto& k : keys) EXPECT_EQ(k.on_github, std::nullopt) << "no token, no answer";
}

TEST_F(SshKeys, AKeyIsOnGithubWhenTheAccountListsItsPublicKeyOrFingerprint) {
  // With no agent the entries come from the files alone, sorted by name, so indexes 0, 1 and 2 are
  // a, b and c.
  tool("ssh-add", "exit 2\n");
  tool("ssh-keygen",
       "case \"$3\" in\n"
       "  */a.pub) echo '256 SHA256:aaa a (ED25519)' ;;\n"
       "  */b.pub) echo '256 SHA256:bbb b (ED25519)' ;;\n"
       "  */c.pub) echo '256 SHA256:ccc c (ED25519)' ;;\n"
       "esac\n");
  write_text(home() / ".ssh" / "a.pub", "ssh-ed25519 AAAAa laptop\n");
  write_text(home() / ".ssh" / "b.pub", "ssh-ed25519 AAAAb\n");
  write_text(home() / ".ssh" / "c.pub", "ssh-ed25519 AAAAc\n");
  GithubStandin gh;
  ScopedEnv token("GITHUB_TOKEN", "ghp_keys");
  // GitHub's own shape: the key without its comment, and no fingerprint member.
  json listed = korvane::testing::github_example("key-items");
  ASSERT_TRUE(listed.is_array() && listed.size() >= 2);
  // a.pub carries the comment "laptop" and this text does not, so the comparison has to leave the
  // comment out.
  listed[0]["key"] = "ssh-ed25519 AAAAa";
  // This entry is not given b's public key, so b has to be matched through the fingerprint.
  listed[1]["fingerprint"] = "SHA256:bbb";
  gh.stub().on("GET", "/user/keys", {200, {}, listed.dump()});

  const auto keys = list_ssh_keys(tools_, "");
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].on_github, true);
  EXPECT_EQ(keys[1].on_github, true);
  // The account answered and lists neither form of c, which makes this a definite false and not an
  // unknown.
  EXPECT_EQ(keys[2].on_github, false);

  // This registration takes the place of the first answer. A failed request leaves the question
  // open: no value, not false.
  gh.stub().on("GET", "/user/keys", {500, {}, R"({"message":"boom"})"});
  for (const auto& k : list_ssh_keys(tools_, "")) EXPECT_EQ(k.on_github, std::nullopt);
}

// Records its arguments and environment, asks SSH_ASKPASS twice as ssh-keygen does, and
// writes a key pair; "-l" prints a listing line.
constexpr const char* kRecordingKeygen =
    "if [ \"$1\" = -l ]; then echo \"256 SHA256:new $3 (ED25519)\"; exit 0; fi\n"
    "printf '%s\\n' \"$@\" > \"$R/keygen.argv\"\n"
    "env > \"$R/keygen.env\"\n"
    "tr '\\0' '\\n' < /proc/$$/cmdline > \"$R/keygen.cmdline\"\n"
    "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && f=\"$2\"; shift; done\n"
    "if [ -n \"$SSH_ASKPASS\" ]; then\n"
    "  \"$SSH_ASKPASS\" 'Enter passphrase (empty for no passphrase): ' > \"$R/answer1\"\n"
    "  \"$SSH_ASKPASS\" 'Enter same passphrase again: ' > \"$R/answer2\"\n"
    "fi\n"
    "echo private > \"$f\"\n"
    "echo 'ssh-ed25519 AAAAnew me@example.com' > \"$f.pub\"\n";

// Each askpass answer starts this (sanitizer-built) test binary, which takes a moment.
TEST_F(SshKeys, APassphraseTravelsThroughAskpassNeverOnACommandLine) {
  // The "-l" branch exits before recording, so the listing call that reads the new key's
  // fingerprint does not overwrite keygen.argv. Otherwise the loop shifts through the arguments
  // and keeps the one after "-f" as the place to write the pair.
  tool("ssh-keygen", kRecordingKeygen);
  tool("ssh-add", "printf '%s\\n' \"$@\" > \"$R/add.argv\"\n"
                  "[ -n \"$SSH_ASKPASS\" ] && \"$SSH_ASKPASS\" 'Enter passphrase' > \"$R/add.answer\"\n"
                  "exit 0\n");
  GenerateRequest request;
  request.key_type = "ed25519";
  request.email = "me@example.com";
  // The spaces and the embedded "-N" would show up if the passphrase were split into words or read
  // as an option.
  request.passphrase = "correct horse -N battery";
  request.add_to_agent = true;
  const auto key = generate_ssh_key(tools_, request);
  ASSERT_TRUE(key) << key.error().message;

  // No filename was requested, so the name is built from the key type: "id_" + "ed25519" +
  // "_korvane".
  const std::string key_path = (home() / ".ssh" / "id_ed25519_korvane").string();
  EXPECT_EQ(recorded_lines("keygen.argv"),
            (std::vector<std::string>{"-t", "ed25519", "-C", "me@example.com", "-f", key_path}));
  // This record comes from /proc, so it covers the interpreter's command line as well as the
  // script's own arguments.
  EXPECT_EQ(read_text(record("keygen.cmdline")).find("horse"), std::string::npos);
  const std::string env = read_text(record("keygen.env"));
  // With "force", OpenSSH turns to askpass even when a terminal is at hand. The line feed in the
  // searched text pins the full value, not just its start.
  EXPECT_NE(env.find("SSH_ASKPASS_REQUIRE=force\n"), std::string::npos) << env;
  EXPECT_NE(env.find("SSH_ASKPASS=" + own_executable() + "\n"), std::string::npos) << env;
  // The askpass mode of our executable answered both questions.
  EXPECT_EQ(read_text(record("answer1")), "correct horse -N battery\n");
  EXPECT_EQ(read_text(record("answer2")), "correct horse -N battery\n");
  // The agent gets the key after "--", unlocked through the same answer.
  EXPECT_EQ(recorded_lines("add.argv"), (std::vector<std::string>{"--", key_path}));
  EXPECT_EQ(read_text(record("add.answer")), "correct horse -N battery\n");

  EXPECT_EQ(key->filename, "id_ed25519_korvane");
  EXPECT_EQ(key->path, key_path);
  EXPECT_EQ(key->fingerprint, "SHA256:new");
  EXPECT_EQ(key->public_key, "ssh-ed25519 AAAAnew me@example.com");
  EXPECT_TRUE(key->in_agent);
  EXPECT_EQ(key->on_github, std::nullopt);
  // A new ~/.ssh is private.
  EXPECT_EQ(mode_of(home() / ".ssh") & 0777, 0700u);
}

// The answer says where the key is: asked for the agent, it is in the agent only when
// ssh-add took it (no agent running, or one that refuses the key, leaves it out); the key
// pair is made either way.
TEST_F(SshKeys, TheNewKeyIsInTheAgentOnlyWhenTheAgentTookIt) {
  tool("ssh-keygen", kRecordingKeygen);
  struct Case {
    const char* what;
    bool add_to_agent;
    const char* ssh_add;  // the stand-in's body
    bool in_agent;
  };
  const Case cases[] = {
      {"agent took it", true, "exit 0\n", true},
      {"no agent running", true,
       "echo 'Could not open a connection to your authentication agent.' >&2\nexit 2\n", false},
      {"not asked", false, "exit 0\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool("ssh-add", c.ssh_add);
    GenerateRequest request;
    request.key_type = "ed25519";
    request.email = "me@example.com";
    // A name already in use is refused as an existing key, so each round gets its own:
    // agent_case_0, agent_case_1, agent_case_2.
    request.filename = "agent_case_" + std::to_string(n++);
    request.add_to_agent = c.add_to_agent;
    const auto key = generate_ssh_key(tools_, request);
    ASSERT_TRUE(key) << key.error().message;
    EXPECT_EQ(key->in_agent, c.in_agent);
    EXPECT_TRUE(fs::exists(home() / ".ssh" / *request.filename));
  }
}

TEST_F(SshKeys, WithoutAPassphraseTheKeyIsMadeUnprotectedAndNothingIsAsked) {
  tool("ssh-keygen", kRecordingKeygen);
  fs::create_directories(home() / ".ssh");
  // Mode 0750 differs from the 0700 given to a new directory, so a reset of the mode would be
  // noticed below.
  fs::permissions(home() / ".ssh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  GenerateRequest request;
  request.key_type = "rsa";
  request.email = "me@example.com";
  request.filename = "work.key";
  const auto key = generate_ssh_key(tools_, request);
  ASSERT_TRUE(key) << key.error().message;
  const std::string key_path = (home() / ".ssh" / "work.key").string();
  // "-N" with an empty argument tells ssh-keygen outright that there is no passphrase, so it has
  // nothing to prompt for. RSA also gets an explicit size, which the ed25519 request above does
  // not.
  EXPECT_EQ(recorded_lines("keygen.argv"),
            (std::vector<std::string>{"-t", "rsa", "-b", "4096", "-C", "me@example.com", "-f",
                                      key_path, "-N", ""}));
  EXPECT_EQ(read_text(record("keygen.env")).find("SSH_ASKPASS"), std::string::npos);
  EXPECT_FALSE(fs::exists(record("answer1")));
  // The public half is where ssh-keygen puts it, "<key>.pub", even for a name with a dot.
  EXPECT_EQ(key->public_key, "ssh-ed25519 AAAAnew me@example.com");
  EXPECT_EQ(key->fingerprint, "SHA256:new");
  // An existing ~/.ssh keeps its permissions.
  EXPECT_EQ(mode_of(home() / ".ssh") & 0777, 0750u);

  // The same request again meets the file made above and is refused instead of overwriting it.
  const auto again = generate_ssh_key(tools_, request);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), ServiceError("Key already exists: " + key_path));
}

TEST_F(SshKeys, RefusesFileNamesOutsideSshDirAndPassphrasesWithLineBreaks) {
  tool("ssh-keygen", kRecordingKeygen);
  struct Case {
    std::optional<std::string> filename;
    std::string key_type;
    std::string passphrase;
    std::string error;
  };
  // A name has to be one plain component of ~/.ssh, so separators, "", "." and ".." are refused,
  // and the name derived from the key type goes through the same check. "cr\r" shows that a lone
  // carriage return counts as a line break too.
  const std::vector<Case> cases = {
      {"../escaped", "ed25519", "", "Invalid key file name: ../escaped"},
      {"sub/key", "ed25519", "", "Invalid key file name: sub/key"},
      {"/tmp/abs", "ed25519", "", "Invalid key file name: /tmp/abs"},
      {"", "ed25519", "", "Invalid key file name: "},
      {".", "ed25519", "", "Invalid key file name: ."},
      {"..", "ed25519", "", "Invalid key file name: .."},
      // The default name is made from the key type.
      {std::nullopt, "../../x", "", "Invalid key file name: id_../../x_korvane"},
      {"fine", "ed25519", "two\nlines", "The passphrase cannot contain a line break"},
      {"fine", "ed25519", "cr\r", "The passphrase cannot contain a line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename.value_or("<default>"));
    GenerateRequest request;
    request.key_type = c.key_type;
    request.email = "me@example.com";
    request.filename = c.filename;
    request.passphrase = c.passphrase;
    const auto key = generate_ssh_key(tools_, request);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), ServiceError(c.error));
  }
  EXPECT_FALSE(fs::exists(record("keygen.argv"))) << "ssh-keygen ran";
  EXPECT_FALSE(fs::exists(home() / ".ssh")) << "nothing is created for a refused request";
}

TEST_F(SshKeys, AHomeWithoutWriteRightsIsAPermissionFailure) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  tool("ssh-keygen", kRecordingKeygen);
  fs::create_directories(home());
  // Mode 0500 lets the directory be read and entered but not written, so creating .ssh inside it
  // fails.
  fs::permissions(home(), fs::perms::owner_read | fs::perms::owner_exec);
  GenerateRequest request;
  request.key_type = "ed25519";
  request.email = "me@example.com";
  const auto key = generate_ssh_key(tools_, request);
  // Write access comes back before the assertions, because a failing ASSERT returns at once and
  // the fixture still has to remove the tree.
  fs::permissions(home(), fs::perms::owner_all);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().kind, ServiceErrorKind::Permission);
  EXPECT_TRUE(key.error().message.starts_with("Failed to create ~/.ssh: ")) << key.error().message;
}

TEST_F(SshKeys, AgentAdditionTakesOnlyAbsolutePathsAfterTheEndOfOptions) {
  // ">>" gathers the runs in one record, and the path is $2 because $1 is "--".
  tool("ssh-add", "printf '%s\\n' \"$@\" >> \"$R/add.argv\"\n"
                  "[ \"$2\" = /keys/bad ] && { echo 'Error loading key' >&2; exit 1; }\n"
                  "exit 0\n");
  // A real ssh-add takes "-D" as the order to remove all identities from the agent, so such a text
  // must not get through as a path.
  for (const std::string refused : {"-D", "-x /keys/a", "relative/key", ""}) {
    const auto added = add_ssh_key_to_agent(tools_, refused);
    ASSERT_FALSE(added) << refused;
    EXPECT_EQ(added.error(), ServiceError("Key path must be absolute: " + refused));
  }
  EXPECT_FALSE(fs::exists(record("add.argv"))) << "ssh-add ran for a refused path";

  EXPECT_TRUE(add_ssh_key_to_agent(tools_, "/keys/-D"));
  const auto failed = add_ssh_key_to_agent(tools_, "/keys/bad");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), ServiceError("ssh-add failed: Error loading key\n"));
  EXPECT_EQ(recorded_lines("add.argv"),
            (std::vector<std::string>{"--", "/keys/-D", "--", "/keys/bad"}));

  Tools nowhere = tools_;
  // This directory is never created, so the lookup finds no ssh-add and the failure is one of
  // starting the program, with its own message.
  nowhere.search_path = (root_ / "empty").string();
  const auto missing = add_ssh_key_to_agent(nowhere, "/keys/a");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Failed to run ssh-add: "))
      << missing.error().message;
  EXPECT_EQ(missing.error().kind, ServiceErrorKind::Other);
}

// The real ssh-keygen, asking our askpass mode: the key it writes opens with the passphrase
// and with nothing else.
TEST_F(SshKeys, TheRealToolProtectsTheKeyWithThePassphrase) {
  Tools real = tools_;
  real.search_path = std::getenv("PATH");
  process::Spec probe;
  probe.program = "ssh-keygen";
  probe.args = {"-?"};
  probe.env = {{"PATH", real.search_path}};
  // run gives a value once the program has started, whatever its exit status, so the usage error
  // from "-?" does not skip the test.
  if (!process::run(probe)) GTEST_SKIP() << "ssh-keygen is not installed";
  // Without a display, askpass cannot come into use just because one is there; the request made
  // through SSH_ASKPASS_REQUIRE has to be enough.
  ScopedEnv no_display("DISPLAY", nullptr);
  GenerateRequest request;
  request.key_type = "ed25519";
  request.email = "me@example.com";
  // The outer and doubled spaces would be lost by trimming or word splitting on the way to the
  // tool.
  request.passphrase = " spaced  secret ";
  const auto key = generate_ssh_key(real, request);
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_TRUE(key->fingerprint.starts_with("SHA256:")) << key->fingerprint;
  EXPECT_EQ(key->key_type, "ED25519");
  EXPECT_EQ(key->comment, "me@example.com");

  const auto opens_with = [&](const std::string& passphrase) {
    process::Spec open;
    open.program = "ssh-keygen";
    // "-y" prints the public key from the private file and needs the right passphrase to do so,
    // which "-P" supplies. The exit status is then the answer.
    open.args = {"-y", "-P", passphrase, "-f", key->path};
    open.env = {{"PATH", real.search_path}};
    const auto ran = process::run(open);
    return ran && ran->success();
  };
  // The positive check shows that the call itself works, so the two refusals below can be laid to
  // the passphrase.
  EXPECT_TRUE(opens_with(" spaced  secret "));
  EXPECT_FALSE(opens_with(""));
  EXPECT_FALSE(opens_with("spaced  secret"));
}

}  // namespace ssh_keys_test
}  // namespace
}  // namespace korvane::ssh_keys

/*
 * Builds throwaway git repositories by running the real git program in private temporary
 * directories. Commands of a repository go through try_git, which passes its directories and clock
 * to run_git_in; git adds a thrown error for steps that must succeed. Each call moves the clock on
 * by a minute, so the same steps on the same content give the same commit ids. Copies and clones
 * get a directory of their own and continue from the source's clock. SharedOrigin joins two such
 * repositories through one bare remote.
 */
#include "tests/support/temp_repo.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/git/process.hpp"
#include "tests/support/files.hpp"

namespace fs = std::filesystem;

namespace korvane::testing {

// Held through a pointer, so a move hands over the directories together with the duty to delete
// them and leaves the source without a state.
struct TempRepo::State {
  fs::path root;       // private directory holding everything below
  fs::path work;       // the repository (work tree, or the bare directory)
  fs::path home;       // HOME for git calls
  fs::path remote;     // bare remote, once made
  int clock = 0;       // minutes after the base date of the next commit
};

namespace {

// mkdtemp fills in the X's of the string itself. The result is made canonical because the
// temporary directory may be reached through a symbolic link, while git tends to report resolved
// paths.
fs::path make_temp_dir(const char* stem) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return fs::canonical(tmpl);
}

// The private HOME of a repository's git calls. No automatic housekeeping after each commit
// or push: a fixture never grows enough to need it, and it was a process more per step of
// every test's set-up.
void make_home(const fs::path& home) {
  fs::create_directories(home);
  std::ofstream(home / ".gitconfig") << "[maintenance]\n\tauto = false\n[gc]\n\tauto = 0\n[receive]\n\tautogc = false\n";
}

// For example, 2 minutes give 1704164645 + 120, written as "1704164765 +0000".
std::string date_for(int minutes) {
  // 2024-01-02 03:04:05 UTC plus the given minutes, as a raw git date.
  const long long base = 1704164645;
  return std::to_string(base + 60LL * minutes) + " +0000";
}

// Runs one git command with a fixed environment. When the program cannot be started, only the
// error text is filled in; a git that ran and failed reports its exit code and both outputs.
// Terminal prompts are off, so a request for credentials fails instead of hanging the test.
GitOutcome run_git_in(const fs::path& cwd, const fs::path& home, int clock,
                      const std::vector<std::string>& args, const std::string* input) {
  process::Spec spec;
  spec.program = "git";
  spec.args = args;
  spec.cwd = cwd.string();
  const std::string date = date_for(clock);
  spec.env = {
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_CONFIG_GLOBAL", std::nullopt},
      {"GIT_DIR", std::nullopt},
      {"GIT_WORK_TREE", std::nullopt},
      {"GIT_AUTHOR_NAME", "Ada Tester"},
      {"GIT_AUTHOR_EMAIL", "ada@example.com"},
      {"GIT_COMMITTER_NAME", "Ada Tester"},
      {"GIT_COMMITTER_EMAIL", "ada@example.com"},
      {"GIT_AUTHOR_DATE", date},
      {"GIT_COMMITTER_DATE", date},
      {"LC_ALL", "C.UTF-8"},
      {"GIT_TERMINAL_PROMPT", "0"},
  };
  if (input) spec.input = *input;
  auto r = process::run(spec);
  GitOutcome o;
  if (!r) {
    o.err = "could not start git: " + r.error().os_text;
    return o;
  }
  o.ok = r->success();
  o.exit_code = r->exit_code;
  o.out = std::move(r->out);
  o.err = std::move(r->err);
  return o;
}

// Only the end is trimmed: leading blanks can carry meaning, as in the first column of `git status
// --porcelain`.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// The recorded failure marks the test as failed even if something catches the exception; the
// exception keeps later steps from running on a half-built repository.
[[noreturn]] void fail_step(const std::vector<std::string>& args, const GitOutcome& o) {
  std::string cmd = "git";
  for (const auto& a : args) cmd += " " + a;
  const std::string msg = "TempRepo step failed: " + cmd + "\n" + o.err + o.out;
  ADD_FAILURE() << msg;
  throw std::runtime_error(msg);
}

}  // namespace

TempRepo::TempRepo(std::unique_ptr<State> s) : s_(std::move(s)) {}

TempRepo::TempRepo() : s_(std::make_unique<State>()) {
  s_->root = make_temp_dir("korvane-repo");
  s_->home = s_->root / "home";
  s_->work = s_->root / "work";
  make_home(s_->home);
  fs::create_directories(s_->work);
  git({"init", "-q", "-b", "main"});
}

TempRepo TempRepo::bare() {
  auto s = std::make_unique<State>();
  s->root = make_temp_dir("korvane-bare");
  s->home = s->root / "home";
  s->work = s->root / "repo.git";
  make_home(s->home);
  fs::create_directories(s->work);
  // The object owns the directory before git runs, so a failing init still removes it through the
  // destructor.
  TempRepo r(std::move(s));
  r.git({"init", "-q", "--bare", "-b", "main"});
  return r;
}

TempRepo::~TempRepo() {
  // A moved-from object has no state and nothing to delete.
  if (!s_) return;
  std::error_code ec;
  fs::remove_all(s_->root, ec);
}

TempRepo::TempRepo(TempRepo&&) noexcept = default;
TempRepo& TempRepo::operator=(TempRepo&&) noexcept = default;

const fs::path& TempRepo::path() const { return s_->work; }

TempRepo& TempRepo::write(const std::string& rel, const std::string& content) {
  const fs::path p = s_->work / rel;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + p.string());
  return *this;
}

std::string TempRepo::read(const std::string& rel) const { return read_text(s_->work / rel); }

// Looks at the entry itself without following it, so a symbolic link with a missing target still
// counts as existing.
bool TempRepo::exists(const std::string& rel) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(s_->work / rel, ec));
}

// Takes whole directories too, and a path that does not exist is no error.
TempRepo& TempRepo::remove(const std::string& rel) {
  fs::remove_all(s_->work / rel);
  return *this;
}

// Stages deletions as well as changes, and commits even when nothing changed. It uses two clock
// minutes: in a new repository init runs at 0, add at 1 and commit at 2, so the first commit is
// dated 03:06:05.
TempRepo& TempRepo::commit(const std::string& message) {
  git({"add", "-A"});
  git({"commit", "-q", "--allow-empty", "-m", message});
  return *this;
}

TempRepo& TempRepo::commit(const std::string& rel, const std::string& content,
                           const std::string& message) {
  write(rel, content);
  return commit(message.empty() ? "change " + rel : message);
}

TempRepo& TempRepo::branch(const std::string& name, const std::string& start) {
  git({"branch", name, start});
  return *this;
}

TempRepo& TempRepo::checkout(const std::string& name) {
  git({"checkout", "-q", name});
  return *this;
}

TempRepo& TempRepo::tag(const std::string& name, const std::string& message) {
  // Without a message the tag is a plain ref to the commit; with one it is a tag object of its
  // own.
  if (message.empty()) {
    git({"tag", name});
  } else {
    git({"tag", "-a", name, "-m", message});
  }
  return *this;
}

// Makes a merge commit even where a fast-forward would do. A conflict makes git fail, and so
// throws.
TempRepo& TempRepo::merge(const std::string& name) {
  git({"merge", "-q", "--no-ff", "--no-edit", name});
  return *this;
}

TempRepo& TempRepo::bare_remote(const std::string& name) {
  // The remote lies under the repository's root, so it is deleted and copied along with it.
  s_->remote = s_->root / (name + ".git");
  fs::create_directories(s_->remote);
  const GitOutcome o =
      run_git_in(s_->remote, s_->home, s_->clock, {"init", "-q", "--bare", "-b", "main"}, nullptr);
  if (!o.ok) fail_step({"init", "--bare"}, o);
  git({"remote", "add", name, s_->remote.string()});
  // Without a commit there is nothing to push yet. try_git is used because a failure here is an
  // answer, not a broken step.
  if (try_git({"rev-parse", "-q", "--verify", "HEAD"}).ok) {
    git({"push", "-q", "-u", name, "--all"});
  }
  return *this;
}

const fs::path& TempRepo::remote_path() const { return s_->remote; }

// Duplicates the files instead of replaying the git steps. The clock comes along, so the next
// commit gets the date it would have had in the original.
TempRepo TempRepo::copy() const {
  auto s = std::make_unique<State>();
  s->root = make_temp_dir("korvane-repo");
  fs::copy(s_->root, s->root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // Swaps the root and keeps the rest: old root/work becomes new root/work. An empty path stays
  // empty, which keeps "no remote yet" true in the copy.
  const auto moved = [&](const fs::path& p) { return p.empty() ? p : s->root / fs::relative(p, s_->root); };
  s->work = moved(s_->work);
  s->home = moved(s_->home);
  s->remote = moved(s_->remote);
  s->clock = s_->clock;
  // The remote's address is the one absolute path git keeps in a repository's files.
  fs::path config = s->work / ".git" / "config";
  // A bare repository has its config at the top level, not under .git.
  if (!fs::exists(config)) config = s->work / "config";
  std::string text = read_text(config);
  const std::string from = s_->root.string();
  const std::string to = s->root.string();
  // The search goes on behind the inserted text, because the two roots can differ in length.
  // Addresses outside the old root, such as a clone's origin, stay as they are.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  write_text(config, text);
  return TempRepo(std::move(s));
}

// The clone's origin is this object's bare directory, so this object must outlive any fetch or
// push of the clone. The clone's own remote_path() stays empty.
TempRepo TempRepo::clone_remote() const {
  if (s_->remote.empty()) throw std::runtime_error("clone_remote: no bare remote yet");
  auto s = std::make_unique<State>();
  s->root = make_temp_dir("korvane-clone");
  s->home = s->root / "home";
  s->work = s->root / "work";
  s->clock = s_->clock;
  make_home(s->home);
  // Runs in the new root because the work directory does not exist until git creates it.
  const GitOutcome o =
      run_git_in(s->root, s->home, s->clock, {"clone", "-q", s_->remote.string(), "work"}, nullptr);
  if (!o.ok) fail_step({"clone", s_->remote.string()}, o);
  return TempRepo(std::move(s));
}

std::string TempRepo::git(const std::vector<std::string>& args) {
  GitOutcome o = try_git(args);
  if (!o.ok) fail_step(args, o);
  return trim(std::move(o.out));
}

GitOutcome TempRepo::try_git(const std::vector<std::string>& args, const std::string* input) {
  // Every call may create a commit; each gets its own minute.
  GitOutcome o = run_git_in(s_->work, s_->home, s_->clock, args, input);
  // Failed and read-only calls take a minute too, so adding a call to a set-up shifts the dates,
  // and with them the ids, of later commits.
  ++s_->clock;
  return o;
}

// Answers the full commit id; an annotated tag is followed to its commit. A revision that starts
// with a dash is not taken for an option.
std::string TempRepo::rev(const std::string& revision) {
  return git({"rev-parse", "--verify", "--end-of-options", revision + "^{commit}"});
}

namespace {
// The commit comes first so that bare_remote has a main branch to push and a later clone has one
// to check out.
TempRepo with_origin() {
  TempRepo repo;
  repo.commit("a.txt", "one\n");
  repo.bare_remote();
  return repo;
}
}  // namespace

// Members are initialised in the order of their declaration, so mine must be declared before
// colleague, which is cloned from it.
SharedOrigin::SharedOrigin() : mine(with_origin()), colleague(mine.clone_remote()) {}

// Nothing is fetched first, so the push is refused if origin has commits the colleague lacks. mine
// learns of the new commit only when it fetches.
void SharedOrigin::colleague_pushes(const std::string& rel, const std::string& content) {
  colleague.commit(rel, content);
  colleague.git({"push", "origin", "main"});
}

// Asks the remote itself, not the local tracking branch. The answer starts with the 40-digit id,
// then a tab and the ref name; a missing branch prints nothing and gives an empty string.
std::string SharedOrigin::on_origin(const std::string& branch) {
  const GitOutcome o = mine.try_git({"ls-remote", "origin", "refs/heads/" + branch});
  return o.out.size() < 40 ? std::string() : o.out.substr(0, 40);
}

std::string SharedOrigin::origin_refs() { return mine.try_git({"ls-remote", "origin"}).out; }

}  // namespace korvane::testing

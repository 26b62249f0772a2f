#pragma once
// A real repository in a private temporary directory, built with the git CLI, for tests.
// Every git call runs with a private HOME, no system configuration and a fixed identity;
// each commit gets a clock one minute later than the previous one, so histories are
// deterministic and ordered. A git call that fails stops the test with git's stderr.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

struct GitOutcome {
  bool ok = false;
  int exit_code = -1;
  std::string out;
  std::string err;
};

class TempRepo {
 public:
  // A new repository with "main" as its initial branch and no commits.
  TempRepo();
  // A bare repository (for use as a remote).
  static TempRepo bare();
  ~TempRepo();
  TempRepo(TempRepo&&) noexcept;
  TempRepo& operator=(TempRepo&&) noexcept;
  TempRepo(const TempRepo&) = delete;
  TempRepo& operator=(const TempRepo&) = delete;

  const std::filesystem::path& path() const;
  std::string dir() const { return path().string(); }

  // Writes a file relative to the work tree, creating parent directories.
  TempRepo& write(const std::string& rel, const std::string& content);
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  TempRepo& remove(const std::string& rel);
  // Stages everything and commits.
  TempRepo& commit(const std::string& message);
  // Writes one file, stages everything and commits ("change <rel>" when no message).
  TempRepo& commit(const std::string& rel, const std::string& content,
                   const std::string& message = {});
  TempRepo& branch(const std::string& name, const std::string& start = "HEAD");
  TempRepo& checkout(const std::string& name);
  TempRepo& tag(const std::string& name, const std::string& message = {});
  // Merges with --no-ff; fails the test unless the merge completes.
  TempRepo& merge(const std::string& name);

  // Creates a bare repository beside this one, adds it as the remote `name` and pushes
  // every branch to it with upstreams set (when there are commits).
  TempRepo& bare_remote(const std::string& name = "origin");
  const std::filesystem::path& remote_path() const;
  // A second clone of the bare remote (a colleague's repository).
  TempRepo clone_remote() const;
  // An independent copy of this repository and its bare remote, made by copying their files
  // (no git run); the copy's remote address points at the copy's remote. File times are not
  // kept, so the first status reads the work tree's files again.
  TempRepo copy() const;

  // Runs git in the work tree; fails the test when git fails. Returns trimmed stdout.
  std::string git(const std::vector<std::string>& args);
  // Runs git and reports the outcome without failing.
  GitOutcome try_git(const std::vector<std::string>& args, const std::string* input = nullptr);

  std::string rev(const std::string& revision);  // full id
  std::string head() { return rev("HEAD"); }

 private:
  struct State;
  explicit TempRepo(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// Our repository on main with a.txt, its bare origin, and a colleague's clone of it: the
// set-up of every test of work that reaches a remote.
struct SharedOrigin {
  TempRepo mine;
  TempRepo colleague;

  SharedOrigin();
  // The colleague commits `rel` and pushes main.
  void colleague_pushes(const std::string& rel, const std::string& content);
  // The id origin holds for `branch`, empty when it has none.
  std::string on_origin(const std::string& branch);
  // Every ref origin holds, one "<id>\t<ref>" per line.
  std::string origin_refs();
};

}  // namespace korvane::testing

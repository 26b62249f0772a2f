// Staging, unstaging and discarding an exact list of paths.
//
// git's path-taking commands ("add", "restore --staged", "checkout") match every pathspec
// against every index entry, so a list of ten thousand paths costs files x paths (about
// 20 s for 10k of 10k). A long list goes instead to the plumbing that takes paths one by
// one ("update-index --stdin", "update-index --index-info", "checkout-index --stdin"),
// which does the same work per file: filters, executable bits, symbolic links, deletions.
// That route first lists the index (and HEAD's tree to unstage), which costs about as much
// as matching a hundred or two paths, so short lists keep git's own command. Within a long
// list, what only pathspec matching answers the way a user expects (a directory, a path git
// does not know, an ignored file) keeps the pathspec route too, which then also words any
// refusal; those are few. A conflicted path is one the index knows: staging gives it to
// "update-index", which puts the work tree's file in place of its stages, and unstaging
// writes HEAD's entry back with "--index-info" (or drops the path when HEAD has none); only
// discarding leaves it to "checkout", which refuses it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <unordered_set>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_backend_cli.hpp"
#include "core/git/git_backend_cli_detail.hpp"
#include "core/git/git_parsers.hpp"

namespace korvane {
namespace {

using cli_detail::done;
using git::Command;

std::atomic<std::size_t> g_pathspec_list_max{200};

bool short_list(const Paths& paths) { return paths.size() <= g_pathspec_list_max.load(); }

// A listing of paths (the index, or a tree) sorted by path bytes as git sorts them.
class Listing {
 public:
  struct Known {
    std::string path;
    std::string mode;
    std::string oid;
    bool merged = true;  // false for a path with conflict stages in the index
  };

  static Listing of_index(std::vector<cli_parse::IndexEntry> entries) {
    std::vector<Known> known;
    known.reserve(entries.size());
    for (auto& e : entries) {
      known.push_back({std::move(e.path), std::move(e.mode), std::move(e.oid), e.stage == 0});
    }
    return Listing(std::move(known));
  }

  static Listing of_tree(std::vector<cli_parse::TreeEntry> entries) {
    std::vector<Known> known;
    known.reserve(entries.size());
    for (auto& e : entries) {
      known.push_back({std::move(e.path), std::move(e.mode), std::move(e.oid), true});
    }
    return Listing(std::move(known));
  }

  const Known* find(std::string_view path) const {
    auto it = lower_bound(path);
    return it != known_.end() && it->path == path ? &*it : nullptr;
  }

  // Whether an entry stands where a new file at `path` would go: on its way ("a" for "a/b",
  // a file or a submodule) or below it ("a/b" for "a").
  bool blocks(std::string_view path) const {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      if (find(path.substr(0, slash))) return true;
    }
    const std::string below = std::string(path) + "/";
    auto it = lower_bound(below);
    return it != known_.end() && it->path.starts_with(below);
  }

 private:
  explicit Listing(std::vector<Known> known) : known_(std::move(known)) {
    std::stable_sort(known_.begin(), known_.end(),
                     [](const Known& a, const Known& b) { return a.path < b.path; });
    // One record per path; a path with several stages is unmerged.
    std::vector<Known> unique;
    unique.reserve(known_.size());
    for (auto& k : known_) {
      if (!unique.empty() && unique.back().path == k.path) {
        unique.back().merged = false;
        continue;
      }
      unique.push_back(std::move(k));
    }
    known_ = std::move(unique);
  }

  std::vector<Known>::const_iterator lower_bound(std::string_view path) const {
    return std::lower_bound(known_.begin(), known_.end(), path,
                            [](const Known& k, std::string_view p) { return k.path < p; });
  }

  std::vector<Known> known_;
};

// A directory opened for lookups relative to it; fd is -1 when it could not be opened.
struct DirFd {
  int fd;
  explicit DirFd(const std::string& path)
      : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  DirFd(const DirFd&) = delete;
  DirFd& operator=(const DirFd&) = delete;
  ~DirFd() {
    if (fd >= 0) ::close(fd);
  }
};

GitResult<Listing> read_index(const GitBackend& b) {
  auto out = b.output(Command{"ls-files"}.flags({"-z", "--stage"}));
  if (!out) return unexpected(std::move(out).error());
  return Listing::of_index(cli_parse::parse_index_entries(*out));
}

// The run of `command` with the paths as literal pathspecs on standard input.
GitResult<git::Output> run_with_pathspecs(const GitBackend& b, Command command, const Paths& paths,
                                          std::vector<int> accept = {0}) {
  const std::string input = git::nul_list(paths);
  git::RunOptions options;
  options.input = input;
  options.accept = std::move(accept);
  return b.run(command.pathspecs_from_stdin(), options);
}

// A plumbing run that reads NUL-terminated records on standard input.
GitResult<void> run_with_records(const GitBackend& b, const Command& command, std::string_view input) {
  git::RunOptions options;
  options.input = input;
  return done(b.run(command, options));
}

// The index's version of each path, written over the work tree's. "-u" records the new
// file times in the index, as checkout does.
GitResult<void> write_back_from_index(const GitBackend& b, const Paths& paths) {
  return run_with_records(b, Command{"checkout-index"}.flags({"-f", "-u", "-z", "--stdin"}),
                          git::nul_list(paths));
}

// The untracked paths among `paths` that git add would refuse as ignored. check-ignore
// compares each path as written with the ignore rules but parses a leading ":" as pathspec
// magic, which it refuses ("--literal-pathspecs" included): such names are not asked about.
GitResult<std::unordered_set<std::string>> ignored_paths(const GitBackend& b, const Paths& paths) {
  const std::string input = git::nul_list(paths);
  git::RunOptions options;
  options.input = input;
  options.accept = {0, 1};  // 1: none of them is ignored
  // "--no-index" skips a look into the index per path (these paths are untracked anyway),
  // which alone costs files x paths.
  auto out = b.output(Command{"check-ignore"}.flags({"--no-index", "-z", "--stdin"}), options);
  if (!out) return unexpected(std::move(out).error());
  std::unordered_set<std::string> ignored;
  for (std::string_view p : text::nul_fields(*out)) ignored.emplace(p);
  return ignored;
}

}  // namespace

namespace cli_testing {
void set_pathspec_list_max(std::size_t paths) { g_pathspec_list_max.store(paths); }
}  // namespace cli_testing

GitResult<void> CliBackend::stage_files(const Paths& paths) const {
  // An empty list is git's to answer ("Nothing specified, nothing added.").
  if (paths.empty() || short_list(paths)) {
    return done(run_with_pathspecs(*this, Command{"add"}, paths));
  }
  // The index is listed by a git run while this thread looks at the work tree: each takes
  // about as long as the other for ten thousand paths, and neither needs the other's answer
  // until the paths are sorted below.
  auto listing = std::async(std::launch::async | std::launch::deferred,
                            [this] { return read_index(*this); });
  struct OnDisk {
    bool present = false;
    bool directory = false;
  };
  std::vector<OnDisk> on_disk;
  on_disk.reserve(paths.size());
  {
    // Looked up from the work tree's directory: the kernel then walks only the path's own
    // components, a good part of the cost for ten thousand short names.
    const DirFd top_dir(path_text_);
    const int top = top_dir.fd;
    for (const auto& p : paths) {
      struct stat st {};
      bool present = false;
      if (top >= 0 && !p.empty() && !p.starts_with('/')) {
        present = ::fstatat(top, p.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      } else {
        // Appended, not joined as paths: an absolute name must not escape the work tree.
        const std::string joined = path_text_ + "/" + p;
        present = ::lstat(joined.c_str(), &st) == 0;
      }
      on_disk.push_back({present, present && S_ISDIR(st.st_mode)});
    }
  }
  auto index = listing.get();
  if (!index) return unexpected(std::move(index).error());

  Paths listed;     // update-index: a file, link or deletion of a path the index knows
  Paths by_add;     // git add: directories, unknown deletions, ignored and blocked paths,
                    // names check-ignore cannot be asked about
  Paths untracked;  // new files, listed unless ignored
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& p = paths[i];
    const bool present = on_disk[i].present;
    if (on_disk[i].directory) {
      by_add.push_back(p);
    } else if (index->find(p)) {
      listed.push_back(p);
    } else if (!present || index->blocks(p) || p.starts_with(':')) {
      by_add.push_back(p);
    } else {
      untracked.push_back(p);
    }
  }
  if (!untracked.empty()) {
    auto ignored = ignored_paths(*this, untracked);
    if (!ignored) return unexpected(std::move(ignored).error());
    for (auto& p : untracked) (ignored->contains(p) ? by_add : listed).push_back(std::move(p));
  }

  // git add first: a path it cannot find stops it before it stages anything, and then
  // nothing is staged at all. Ignored paths only make it answer 1 after staging the rest.
  std::optional<GitError> refused;
  if (!by_add.empty()) {
    auto added = run_with_pathspecs(*this, Command{"add"}, by_add, {0, 1});
    if (!added) return unexpected(std::move(added).error());
    if (added->exit_code != 0) refused = cli_detail::failure_of(*added);
  }
  if (!listed.empty()) {
    // No "--replace": a file never silently takes the place of a directory or submodule;
    // such paths went to git add above.
    auto updated = run_with_records(
        *this, Command{"update-index"}.flags({"-z", "--add", "--remove", "--stdin"}),
        git::nul_list(listed));
    if (!updated) return updated;
  }
  if (refused) return unexpected(std::move(*refused));
  return {};
}

GitResult<void> CliBackend::unstage_files(const Paths& paths) const {
  const Command restore = Command{"restore"}.flag("--staged");
  // A short or empty list, an unborn branch, a work tree opened below its top: git's own
  // command (index records name paths from the top of the work tree).
  if (paths.empty() || short_list(paths)) return done(run_with_pathspecs(*this, restore, paths));
  auto prefix = cli_detail::trimmed(output(Command{"rev-parse"}.flag("--show-prefix")));
  if (!prefix) return unexpected(std::move(prefix).error());
  if (!prefix->empty()) return done(run_with_pathspecs(*this, restore, paths));
  auto head_listing = output(Command{"ls-tree"}.flags({"-r", "-z"}).arg("HEAD"));
  if (!head_listing) return done(run_with_pathspecs(*this, restore, paths));
  const Listing head = Listing::of_tree(cli_parse::parse_tree_entries(*head_listing));
  auto index = read_index(*this);
  if (!index) return unexpected(std::move(index).error());

  // "mode oid\tpath" puts HEAD's entry back; mode 0 removes a path HEAD does not have.
  // Entries that already equal HEAD's are left alone, with the file times git keeps.
  std::string records;
  Paths unknown;
  for (const auto& p : paths) {
    const Listing::Known* in_head = head.find(p);
    const Listing::Known* in_index = index->find(p);
    if (!in_head && !in_index) {
      unknown.push_back(p);
    } else if (in_head) {
      if (in_index && in_index->merged && in_index->mode == in_head->mode &&
          in_index->oid == in_head->oid) {
        continue;
      }
      records += in_head->mode + " " + in_head->oid + "\t" + p;
      records.push_back('\0');
    } else {
      records += "0 " + std::string(in_index->oid.size(), '0') + "\t" + p;
      records.push_back('\0');
    }
  }
  // Directories and paths git does not know: restore words the refusal and, refusing,
  // changes nothing, so it goes first.
  if (!unknown.empty()) {
    if (auto r = done(run_with_pathspecs(*this, restore, unknown)); !r) return r;
  }
  if (records.empty()) return {};
  // "-z" before "--index-info": git reads the records as soon as it meets that option.
  return run_with_records(*this, Command{"update-index"}.flags({"-z", "--index-info"}), records);
}

GitResult<void> CliBackend::discard_files(const Paths& paths) const {
  const Command checkout{"checkout"};
  if (paths.empty() || short_list(paths)) return done(run_with_pathspecs(*this, checkout, paths));
  auto index = read_index(*this);
  if (!index) return unexpected(std::move(index).error());
  Paths listed;
  Paths others;  // directories, unknown paths, conflicts: checkout explains or refuses
  for (const auto& p : paths) {
    const Listing::Known* known = index->find(p);
    (known && known->merged ? listed : others).push_back(p);
  }
  if (!others.empty()) {
    if (auto r = done(run_with_pathspecs(*this, checkout, others)); !r) return r;
  }
  if (listed.empty()) return {};
  return write_back_from_index(*this, listed);
}

GitResult<bool> CliBackend::discard_indexed_files(const Paths& paths) const {
  auto index = read_index(*this);
  if (!index) return unexpected(std::move(index).error());
  for (const auto& p : paths) {
    const Listing::Known* known = index->find(p);
    if (!known || !known->merged) return false;
  }
  if (paths.empty()) return true;
  if (auto r = write_back_from_index(*this, paths); !r) return unexpected(std::move(r).error());
  return true;
}

}  // namespace korvane

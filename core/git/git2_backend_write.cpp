// Writing operations of the libgit2 backend: one write handle under one write lock, and
// a short wait for another program's .git/index.lock before the index or the working
// tree is touched.

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/base/debug.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git2_backend.hpp"
#include "core/git/git2_handles.hpp"
#include "core/git/git_args.hpp"
#include "core/settings/config.hpp"

namespace fs = std::filesystem;

namespace korvane {

using namespace git2_detail;

namespace {

std::atomic<long long> g_first_lock_delay_ms{50};
constexpr int kIndexLockChecks = 5;
constexpr std::int64_t kStaleLockSeconds = 30;
constexpr long long kLoggedLockWaitMs = 10;

Unexpected<GitError> refuse(const std::string& message) {
  return unexpected(GitError::other(message));
}

// Runs `body` on the write handle while holding the write lock. A GitError raised inside
// is an ordinary failure; anything else unwinding through here leaves the handle in an
// unknown state, so the lock is marked and every later write refuses.
template <class F>
auto under_write_lock(WriteState& w, const std::string& repo_name, F&& body)
    -> decltype(body(w.repo.get())) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(w.mutex);
  if (w.poisoned) return refuse("poisoned lock: another task failed inside");
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
  if (waited > kLoggedLockWaitMs) {
    debug::debug_log("git2", "Mutex contention on repo write lock",
                     {{"repo", repo_name}, {"lock_ms", std::to_string(waited)}});
  }
  try {
    return body(w.repo.get());
  } catch (GitError&) {
    throw;
  } catch (...) {
    w.poisoned = true;
    throw;
  }
}

ObjectPtr lookup_ref_object(git_repository* repo, const std::string& refname) {
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repo, refname.c_str()) < 0) {
    git_error_clear();
    return nullptr;
  }
  RefPtr ref{raw};
  git_object* obj = nullptr;
  check(git_reference_peel(&obj, ref.get(), GIT_OBJECT_COMMIT));
  return ObjectPtr{obj};
}

bool ref_exists(git_repository* repo, const std::string& refname) {
  git_reference* raw = nullptr;
  if (git_reference_lookup(&raw, repo, refname.c_str()) < 0) {
    git_error_clear();
    return false;
  }
  git_reference_free(raw);
  return true;
}

// A safe checkout: refuses instead of overwriting local changes or untracked files.
// Notes each path whose local state the checkout would overwrite, so the refusal names them
// as git's own refusal does.
int note_checkout_conflict(git_checkout_notify_t /*why*/, const char* path,
                           const git_diff_file* /*baseline*/, const git_diff_file* /*target*/,
                           const git_diff_file* /*workdir*/, void* payload) {
  if (path != nullptr) static_cast<std::vector<std::string>*>(payload)->push_back(text::utf8_lossy(path));
  return 0;
}

void checkout_to(git_repository* repo, const git_object* target) {
  git_checkout_options opts = GIT_CHECKOUT_OPTIONS_INIT;
  std::vector<std::string> conflicts;
  opts.notify_flags = GIT_CHECKOUT_NOTIFY_CONFLICT;
  opts.notify_cb = note_checkout_conflict;
  opts.notify_payload = &conflicts;
  const int rc = git_checkout_tree(repo, target, &opts);
  if (rc == GIT_ECONFLICT) {
    git_error_clear();
    raise(GitError::checkout_conflict(std::move(conflicts)));
  }
  check(rc);
}

// Whether the configuration names a filter that git runs as a program on checkout (LFS,
// a smudge command). The in-process checkout cannot run one and would leave the filter's
// input (an LFS pointer) in the working tree, so such checkouts go through git.
bool has_checkout_filters(git_repository* repo) {
  const auto is_filter_program = [](std::string_view name) {
    constexpr std::string_view kSection = "filter.";
    if (name.substr(0, kSection.size()) != kSection) return false;
    for (const std::string_view tail : {std::string_view(".smudge"), std::string_view(".process")}) {
      if (name.size() > kSection.size() + tail.size() &&
          name.substr(name.size() - tail.size()) == tail) {
        return true;
      }
    }
    return false;
  };
  const std::optional<bool> found = any_config_entry(repo, is_filter_program);
  if (!found) git_error_clear();
  return found.value_or(false);
}

// BranchNotFound naming the branch unless a local branch of that name exists.
GitResult<void> local_branch_exists(const std::string& repo_path, const std::string& name) {
  return guarded([&]() -> GitResult<void> {
    RepoPtr repo = open_read_handle(repo_path);
    git_reference* raw = nullptr;
    if (git_branch_lookup(&raw, repo.get(), name.c_str(), GIT_BRANCH_LOCAL) < 0) {
      git_error_clear();
      return unexpected(GitError::branch_not_found(name));
    }
    git_reference_free(raw);
    return {};
  });
}

// libgit2 takes the identity from the configuration only, where git also reads the
// GIT_AUTHOR_* and GIT_COMMITTER_* variables and may guess one from the host. Without a
// configured one the work goes to git, which either finds an identity or says which part
// is missing (the command-line backend gives that refusal its own kind).
bool has_configured_identity(git_repository* repo) {
  git_signature* raw = nullptr;
  if (git_signature_default(&raw, repo) < 0) {
    git_error_clear();
    return false;
  }
  git_signature_free(raw);
  return true;
}

GitResult<bool> has_configured_identity(const std::string& repo_path) {
  return guarded([&]() -> GitResult<bool> {
    RepoPtr repo = open_read_handle(repo_path);
    return has_configured_identity(repo.get());
  });
}

// The configured identity, for a write that already found one; the configuration may have
// lost it since.
SignaturePtr default_signature(git_repository* repo) {
  git_signature* raw = nullptr;
  const int rc = git_signature_default(&raw, repo);
  if (rc == GIT_ENOTFOUND) {
    git_error_clear();
    raise(GitError::identity_not_set());
  }
  check(rc);
  return SignaturePtr{raw};
}

std::optional<std::string> check_names(std::initializer_list<std::string_view> branches) {
  for (auto b : branches) {
    if (auto bad = git::check_branch_name(b)) return bad;
  }
  return std::nullopt;
}

}  // namespace

namespace git2_testing {
void set_index_lock_first_delay(std::chrono::milliseconds delay) {
  g_first_lock_delay_ms.store(delay.count());
}
}  // namespace git2_testing

// --- index-lock wait ---------------------------------------------------------------------

GitResult<void> Git2Backend::wait_for_index_lock() const {
  const fs::path lock = (git_dir_.empty() ? path_ / ".git" : git_dir_) / "index.lock";
  struct stat st {};
  long long delay = g_first_lock_delay_ms.load();
  for (int attempt = 1; attempt <= kIndexLockChecks; ++attempt) {
    if (::stat(lock.c_str(), &st) != 0) break;
    debug::debug_log("git2", "index.lock held by external process, backing off",
                     {{"repo", repo_name()},
                      {"attempt", std::to_string(attempt)},
                      {"delay_ms", std::to_string(delay)}});
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    delay *= 2;
  }
  if (::stat(lock.c_str(), &st) != 0) return {};
  using namespace std::chrono;
  const auto mtime = system_clock::time_point(duration_cast<system_clock::duration>(
      seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
  const auto now = system_clock::now();
  if (mtime <= now) {
    const auto age = duration_cast<seconds>(now - mtime).count();
    if (age >= kStaleLockSeconds) {
      return unexpected(GitError::stale_lock(repo_name(), static_cast<std::uint64_t>(age)));
    }
  }
  return unexpected(
      GitError::lock_contention(".git/index.lock is held by another process in '" + repo_name() +
                                "'. Close other git-aware tools or wait for them to finish."));
}

// --- branches ----------------------------------------------------------------------------

GitResult<void> Git2Backend::create_branch(const std::string& name,
                                           const std::string& start) const {
  if (auto bad = git::check_branch_name(name)) return refuse(*bad);
  if (auto bad = git::check_revision(start)) return refuse(*bad);
  return guarded([&] {
    return under_write_lock(*write_, repo_name(), [&](git_repository* repo) -> GitResult<void> {
      CommitPtr commit = try_peel_commit(try_revparse(repo, start).get());
      if (!commit) return unexpected(GitError::branch_not_found(start));
      git_reference* raw = nullptr;
      check(git_branch_create(&raw, repo, name.c_str(), commit.get(), 0));
      git_reference_free(raw);
      invalidate_caches();
      return {};
    });
  });
}

GitResult<void> Git2Backend::delete_branch(const std::string& name, bool force) const {
  if (auto bad = git::check_branch_name(name)) return refuse(*bad);
  if (!force) {
    // git knows what "merged" means (into HEAD or the upstream); libgit2 would delete anything.
    auto r = cli_.delete_branch(name, false);
    invalidate_caches();
    return r;
  }
  // Deleted through git: libgit2 1.5 leaks memory while it removes the branch's
  // configuration section, and git also refuses a branch checked out in another worktree.
  if (auto found = local_branch_exists(path_text_, name); !found) return unexpected(found.error());
  auto r = cli_.delete_branch(name, true);
  invalidate_caches();
  return r;
}

GitResult<void> Git2Backend::rename_branch(const std::string& old_name,
                                           const std::string& new_name) const {
  if (auto bad = check_names({old_name, new_name})) return refuse(*bad);
  // Renamed through git, for the same leak as above (libgit2 moves the configuration
  // section with a pattern scan).
  if (auto found = local_branch_exists(path_text_, old_name); !found)
    return unexpected(found.error());
  auto r = cli_.rename_branch(old_name, new_name);
  invalidate_caches();
  return r;
}

GitResult<void> Git2Backend::set_upstream(const std::string& branch,
                                          const std::string& upstream) const {
  if (auto bad = git::check_branch_name(branch)) return refuse(*bad);
  if (auto bad = git::check_revision(upstream)) return refuse(*bad);
  // Set through git: libgit2's git_branch_set_upstream looks the remote up with a
  // configuration scan that leaks memory in libgit2 1.5.
  if (auto found = local_branch_exists(path_text_, branch); !found)
    return unexpected(found.error());
  return cli_.set_upstream(branch, upstream);
}

// --- tags --------------------------------------------------------------------------------

GitResult<void> Git2Backend::create_tag(const std::string& name, const std::string& target,
                                        const std::optional<std::string>& message) const {
  if (auto bad = git::check_tag_name(name)) return refuse(*bad);
  if (auto bad = git::check_revision(target)) return refuse(*bad);
  if (message) {
    auto identity = has_configured_identity(path_text_);
    if (!identity) return unexpected(std::move(identity).error());
    if (!*identity) {
      auto r = cli_.create_tag(name, target, message);
      invalidate_caches();
      return r;
    }
  }
  return guarded([&] {
    return under_write_lock(*write_, repo_name(), [&](git_repository* repo) -> GitResult<void> {
      ObjectPtr obj = try_revparse(repo, target);
      if (!obj) return refuse("Cannot find target: " + target);
      git_oid id{};
      if (message) {
        SignaturePtr tagger = default_signature(repo);
        check(
            git_tag_create(&id, repo, name.c_str(), obj.get(), tagger.get(), message->c_str(), 0));
      } else {
        check(git_tag_create_lightweight(&id, repo, name.c_str(), obj.get(), 0));
      }
      invalidate_caches();
      return {};
    });
  });
}

GitResult<void> Git2Backend::delete_tag(const std::string& name) const {
  if (auto bad = git::check_tag_name(name)) return refuse(*bad);
  return guarded([&] {
    return under_write_lock(*write_, repo_name(), [&](git_repository* repo) -> GitResult<void> {
      check(git_tag_delete(repo, name.c_str()));
      invalidate_caches();
      return {};
    });
  });
}

// --- commits -----------------------------------------------------------------------------

namespace {

// commit.gpgsign read with git's boolean rules ("yes", "on", "1", "true" in any case). A
// value git could not read either goes to git too, which then reports it.
bool wants_signing(git_repository* repo) {
  git_config* raw = nullptr;
  check(git_repository_config(&raw, repo));
  ConfigPtr cfg{raw};
  int value = 0;
  const int rc = git_config_get_bool(&value, cfg.get(), "commit.gpgsign");
  if (rc == GIT_ENOTFOUND) {
    git_error_clear();
    return false;
  }
  if (rc < 0) {
    git_error_clear();
    return true;
  }
  return value != 0;
}

// Whether git must make the commit instead of libgit2: to sign it; to conclude a merge,
// cherry-pick or revert (MERGE_HEAD must become a parent and the state must end, which a
// plain libgit2 commit would do neither of); or to find an identity libgit2 cannot.
GitResult<bool> commit_needs_git(const std::string& repo_path) {
  return guarded([&]() -> GitResult<bool> {
    RepoPtr repo = open_read_handle(repo_path);
    if (git_repository_state(repo.get()) != GIT_REPOSITORY_STATE_NONE) return true;
    if (!has_configured_identity(repo.get())) return true;
    return wants_signing(repo.get());
  });
}

// The subject git writes into a commit's reflog entry: the message's first line that is not
// blank, without its trailing white space (what git's clean-up of a -m message leaves first).
std::string reflog_subject(std::string_view message) {
  for (const auto line : text::lines(message)) {
    if (!text::trim(line).empty()) return std::string(text::trim_end(line));
  }
  return {};
}

// Moves the branch HEAD names (or a detached HEAD) to the new commit, with git's own reflog
// message; libgit2 writes HEAD's reflog too. `head` is HEAD as read before the commit was
// made: a branch moved meanwhile fails the update instead of losing that move. Without one
// the branch is unborn and must still be.
void advance_head(git_repository* repo, git_reference* head, const git_oid& id,
                  const std::string& log_message) {
  git_reference* raw = nullptr;
  if (head) {
    check(git_reference_set_target(&raw, head, &id, log_message.c_str()));
    RefPtr moved{raw};
    return;
  }
  check(git_reference_lookup(&raw, repo, "HEAD"));
  RefPtr symbolic{raw};
  const char* branch = git_reference_symbolic_target(symbolic.get());
  if (!branch) {
    raise(GitError::other("HEAD names no branch to make the first commit on"));
  }
  raw = nullptr;
  check(git_reference_create(&raw, repo, branch, &id, 0, log_message.c_str()));
  RefPtr created{raw};
}

}  // namespace

GitResult<std::string> Git2Backend::create_commit(const std::string& message, bool amend) const {
  auto to_git = commit_needs_git(path_text_);
  if (!to_git) return unexpected(std::move(to_git).error());
  if (*to_git) {
    auto r = cli_.create_commit(message, amend);
    invalidate_caches();
    return r;
  }
  if (auto waited = wait_for_index_lock(); !waited) return unexpected(std::move(waited).error());
  return guarded([&] {
    return under_write_lock(
        *write_, repo_name(), [&](git_repository* repo) -> GitResult<std::string> {
          SignaturePtr sig = default_signature(repo);
          git_index* raw_index = nullptr;
          check(git_repository_index(&raw_index, repo));
          IndexPtr index{raw_index};
          // Staging runs through git, behind this handle's back: read the index file again,
          // or the commit would miss what was staged since the handle last looked.
          check(git_index_read(index.get(), 1));
          git_oid tree_id{};
          check(git_index_write_tree(&tree_id, index.get()));
          git_tree* raw_tree = nullptr;
          check(git_tree_lookup(&raw_tree, repo, &tree_id));
          TreePtr tree{raw_tree};
          git_oid id{};
          const std::string subject = reflog_subject(message);
          if (amend) {
            git_reference* raw_head = nullptr;
            check(git_repository_head(&raw_head, repo));
            RefPtr head{raw_head};
            git_object* raw_commit = nullptr;
            check(git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT));
            CommitPtr replaced{reinterpret_cast<git_commit*>(raw_commit)};
            // As git amends: the author and the author's date stay, the committer is whoever
            // amends, now. The branch moves below, so the reflog says it was an amend.
            check(git_commit_amend(&id, replaced.get(), nullptr, nullptr, sig.get(), nullptr,
                                   message.c_str(), tree.get()));
            advance_head(repo, head.get(), id, "commit (amend): " + subject);
          } else {
            CommitPtr parent;
            RefPtr head;
            git_reference* raw_head = nullptr;
            const int rc = git_repository_head(&raw_head, repo);
            if (rc == GIT_EUNBORNBRANCH || rc == GIT_ENOTFOUND) {
              git_error_clear();  // the branch's first commit
            } else {
              check(rc);  // an unreadable HEAD must not turn into a history-less commit
              head.reset(raw_head);
              git_object* raw_commit = nullptr;
              check(git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT));
              parent.reset(reinterpret_cast<git_commit*>(raw_commit));
            }
            const git_commit* parents[] = {parent.get()};
            check(git_commit_create(&id, repo, nullptr, sig.get(), sig.get(), nullptr,
                                    message.c_str(), tree.get(), parent ? 1 : 0, parents));
            advance_head(repo, head.get(), id,
                         (parent ? "commit: " : "commit (initial): ") + subject);
          }
          invalidate_caches();
          return oid_hex(id);
        });
  });
}

// --- checkout and reset ------------------------------------------------------------------

GitResult<void> Git2Backend::checkout_branch(const std::string& name) const {
  if (auto bad = git::check_branch_name(name)) return refuse(*bad);
  const std::string remote = config::default_remote(path_text_);
  if (auto bad = git::check_remote_name(remote)) return refuse(*bad);
  const std::string local_ref = "refs/heads/" + name;
  const std::string remote_ref = "refs/remotes/" + remote + "/" + name;

  // Checks out the branch's commit and makes HEAD the branch. With a checkout filter
  // configured git does both, so the filters run.
  const auto switch_to_branch = [&](git_repository* repo, const git_object* target) {
    if (has_checkout_filters(repo)) {
      auto switched = run(git::Command{"checkout"}.arg(name).paths({}));
      invalidate_caches();
      if (!switched) raise(std::move(switched).error());
      return;
    }
    checkout_to(repo, target);
    check(git_repository_set_head(repo, local_ref.c_str()));
    invalidate_caches();
  };

  // A local branch from the remote-tracking one, tracking it, then checked out.
  const auto set_up_from_remote = [&](git_repository* repo) {
    ObjectPtr target = lookup_ref_object(repo, remote_ref);
    if (!target) raise(GitError::branch_not_found(name));
    git_reference* raw = nullptr;
    check(git_branch_create(&raw, repo, name.c_str(),
                            reinterpret_cast<const git_commit*>(target.get()), 0));
    git_reference_free(raw);
    git_config* raw_cfg = nullptr;
    if (git_repository_config(&raw_cfg, repo) == 0) {
      ConfigPtr cfg{raw_cfg};
      const std::string section = "branch." + name;
      if (git_config_set_string(cfg.get(), (section + ".remote").c_str(), remote.c_str()) < 0 ||
          git_config_set_string(cfg.get(), (section + ".merge").c_str(), local_ref.c_str()) < 0) {
        git_error_clear();
      }
    } else {
      git_error_clear();
    }
    switch_to_branch(repo, target.get());
  };

  if (auto waited = wait_for_index_lock(); !waited) return unexpected(std::move(waited).error());
  auto done = guarded([&] {
    return under_write_lock(*write_, repo_name(), [&](git_repository* repo) -> GitResult<bool> {
      if (ObjectPtr local = lookup_ref_object(repo, local_ref)) {
        switch_to_branch(repo, local.get());
        return true;
      }
      if (ref_exists(repo, remote_ref)) {
        set_up_from_remote(repo);
        return true;
      }
      return false;
    });
  });
  if (!done) return unexpected(std::move(done).error());
  if (*done) return {};

  // Neither ref exists: ask the remote, without holding the write lock over the network.
  const bool fetched =
      run(git::Command{"fetch"}.end_of_options().arg(remote).arg(local_ref + ":" + remote_ref),
          git::network_options(path_text_, "fetch"))
          .has_value();

  if (auto waited = wait_for_index_lock(); !waited) return unexpected(std::move(waited).error());
  return guarded([&] {
    return under_write_lock(*write_, repo_name(), [&](git_repository* repo) -> GitResult<void> {
      if (fetched) {
        if (!ref_exists(repo, remote_ref)) return unexpected(GitError::branch_not_found(name));
        set_up_from_remote(repo);
        return {};
      }
      CommitPtr commit = try_peel_commit(try_revparse(repo, name).get());
      if (!commit) return unexpected(GitError::branch_not_found(name));
      if (has_checkout_filters(repo)) {
        auto switched = run(git::Command{"checkout"}
                                .flag("--detach")
                                .arg(oid_hex(*git_commit_id(commit.get())))
                                .paths({}));
        invalidate_caches();
        if (!switched) return unexpected(std::move(switched).error());
        return {};
      }
      checkout_to(repo, reinterpret_cast<const git_object*>(commit.get()));
      check(git_repository_set_head_detached(repo, git_commit_id(commit.get())));
      invalidate_caches();
      return {};
    });
  });
}

GitResult<void> Git2Backend::reset(const std::string& rev, ResetMode mode) const {
  if (auto bad = git::check_revision(rev)) return refuse(*bad);
  if (auto waited = wait_for_index_lock(); !waited) return unexpected(std::move(waited).error());
  return guarded([&] {
    return under_write_lock(*write_, repo_name(), [&](git_repository* repo) -> GitResult<void> {
      ObjectPtr obj = try_revparse(repo, rev);
      if (!obj) return refuse("Cannot find: " + rev);
      if (mode == ResetMode::Hard) {
        // A hard reset writes files from the object store, and only git runs every filter on
        // the way out as a checkout does (a filter program such as LFS, working-tree-encoding);
        // the in-process reset would leave their stored form, which status then calls clean.
        // The id, resolved here, is what git sees: it cannot be read as an option or a path.
        git_object* raw_commit = nullptr;
        check(git_object_peel(&raw_commit, obj.get(), GIT_OBJECT_COMMIT));
        ObjectPtr commit{raw_commit};
        auto reset = run(git::Command{"reset"}
                             .flags({"--hard", "--quiet"})
                             .arg(oid_hex(*git_object_id(commit.get())))
                             .paths({}));
        invalidate_caches();
        if (!reset) return unexpected(std::move(reset).error());
        return {};
      }
      // The index is rewritten from this handle's copy: start from the file as it is now.
      git_index* raw_index = nullptr;
      check(git_repository_index(&raw_index, repo));
      IndexPtr index{raw_index};
      check(git_index_read(index.get(), 1));
      const git_reset_t type = mode == ResetMode::Soft    ? GIT_RESET_SOFT
                               : mode == ResetMode::Mixed ? GIT_RESET_MIXED
                                                          : GIT_RESET_HARD;
      check(git_reset(repo, obj.get(), type, nullptr));
      invalidate_caches();
      return {};
    });
  });
}

}  // namespace korvane

#pragma once
// Private to the libgit2 backend (core/git2_*.cpp): owning wrappers for libgit2 handles,
// the one error check, and the state the backend's translation units share. This and
// core/git2_*.cpp are the only files that include <git2.h>.

#include <git2.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/git/git_backend.hpp"

namespace korvane::git2_detail {

template <auto Free>
struct Git2Free {
  template <class T>
  void operator()(T* p) const noexcept {
    Free(p);
  }
};
template <class T, auto Free>
using Git2Ptr = std::unique_ptr<T, Git2Free<Free>>;

using RepoPtr = Git2Ptr<git_repository, git_repository_free>;
using ObjectPtr = Git2Ptr<git_object, git_object_free>;
using CommitPtr = Git2Ptr<git_commit, git_commit_free>;
using TreePtr = Git2Ptr<git_tree, git_tree_free>;
using TreeEntryPtr = Git2Ptr<git_tree_entry, git_tree_entry_free>;
using BlobPtr = Git2Ptr<git_blob, git_blob_free>;
using TagPtr = Git2Ptr<git_tag, git_tag_free>;
using RefPtr = Git2Ptr<git_reference, git_reference_free>;
using RefIterPtr = Git2Ptr<git_reference_iterator, git_reference_iterator_free>;
using RevwalkPtr = Git2Ptr<git_revwalk, git_revwalk_free>;
using IndexPtr = Git2Ptr<git_index, git_index_free>;
using ConfigPtr = Git2Ptr<git_config, git_config_free>;
using SignaturePtr = Git2Ptr<git_signature, git_signature_free>;
using StatusListPtr = Git2Ptr<git_status_list, git_status_list_free>;
using BlamePtr = Git2Ptr<git_blame, git_blame_free>;
using ReflogPtr = Git2Ptr<git_reflog, git_reflog_free>;
using FilterListPtr = Git2Ptr<git_filter_list, git_filter_list_free>;

// A git_buf that frees itself.
struct Buf {
  git_buf buf = GIT_BUF_INIT;
  Buf() = default;
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  ~Buf() { git_buf_dispose(&buf); }
  git_buf* get() { return &buf; }
  std::string str() const { return buf.ptr ? std::string(buf.ptr, buf.size) : std::string(); }
};

// A git_strarray filled by libgit2 (git_tag_list and friends).
struct StrArray {
  git_strarray arr{nullptr, 0};
  StrArray() = default;
  StrArray(const StrArray&) = delete;
  StrArray& operator=(const StrArray&) = delete;
  ~StrArray() { git_strarray_dispose(&arr); }
};

// Runs git_libgit2_init() once per process.
void ensure_init();

// Raised inside the backend and turned back into a value at each operation's boundary;
// never crosses the GitBackend interface.
GitError error_from_last(int rc);
[[noreturn]] void raise(GitError e);
// rc < 0: read git_error_last() at once, on this thread, and raise its translation.
inline void check(int rc) {
  if (rc < 0) raise(error_from_last(rc));
}

// Runs `body`; a GitError raised inside becomes the result, any other exception an Other
// with its text.
template <class F>
auto guarded(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (GitError& e) {
    return unexpected(std::move(e));
  } catch (const std::exception& e) {
    return unexpected(GitError::other(e.what()));
  }
}

// Opens a fresh handle on `path` without searching parent directories; NotARepository
// "{path}: {libgit2 message}" when that is not possible.
RepoPtr open_read_handle(const std::string& path);

std::string oid_hex(const git_oid& id);
std::string short_oid(const git_oid& id);
// Raw bytes (UTF-8 expected) of a C string libgit2 hands out; empty for NULL.
inline std::string cstr(const char* s) { return s ? std::string(s) : std::string(); }
// Human text: invalid UTF-8 replaced.
std::string lossy(const char* s);
std::string lossy(std::string_view s);

// Resolves `spec` with git_revparse_single; nothing when it does not resolve.
// Whether an entry of the repository's configuration has a name `wanted` accepts; nothing
// when the configuration cannot be read. A plain walk over the entries: libgit2's pattern
// iterators (git_remote_list uses one) leak their regex match data on every call.
std::optional<bool> any_config_entry(git_repository* repo, bool (*wanted)(std::string_view name));
ObjectPtr try_revparse(git_repository* repo, const std::string& spec);
// Peels to a commit; nothing when that is not possible.
CommitPtr try_peel_commit(git_object* obj);

// Commit id (20 raw bytes) -> labels of the references pointing at it.
struct RefLabels {
  std::unordered_map<std::string, std::vector<std::string>> by_commit;
  const std::vector<std::string>* find(const git_oid& id) const {
    auto it = by_commit.find(std::string(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ));
    return it == by_commit.end() ? nullptr : &it->second;
  }
};

// The ref-label cache of one backend.
struct RefCache {
  std::mutex mutex;
  std::shared_ptr<const RefLabels> labels;
  std::chrono::steady_clock::time_point built;
  std::chrono::steady_clock::duration max_age = std::chrono::seconds(2);
  std::uint64_t generation = 0;  // bumped by every drop
};

// The write handle and the lock that serialises the backend's writes.
struct WriteState {
  std::mutex mutex;
  bool poisoned = false;  // guarded by mutex; set when an unexpected failure unwound inside
  RepoPtr repo;
};

CommitInfo commit_to_info(const git_commit* commit, const RefLabels& labels);

}  // namespace korvane::git2_detail

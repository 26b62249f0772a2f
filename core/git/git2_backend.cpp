// Opening, error translation, the two caches, the reads on HEAD, ahead/behind counts, tags
// and configuration, the raw runs and the operations handed to the embedded CliBackend.

#include "core/git/git2_backend.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git2_handles.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_backend_cli_detail.hpp"
#include "core/settings/config.hpp"

namespace fs = std::filesystem;

namespace korvane {

using namespace git2_detail;

namespace git2_detail {

void ensure_init() {
  // git_libgit2_init is reference counted; one call for the life of the process.
  static const int initialised = git_libgit2_init();
  (void)initialised;
}

GitError error_from_last(int rc) {
  const git_error* e = git_error_last();
  GitError out = (e && e->message) ? git2_error_from(rc, e->klass, e->message)
                                   : GitError::other("libgit2 error " + std::to_string(rc));
  // A later failure that sets no message must not pick up this one.
  git_error_clear();
  return out;
}

void raise(GitError e) { throw std::move(e); }

RepoPtr open_read_handle(const std::string& path) {
  ensure_init();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
    const git_error* e = git_error_last();
    std::string message = (e && e->message) ? e->message : "cannot open repository";
    git_error_clear();
    raise(GitError::not_a_repository(path + ": " + message));
  }
  return RepoPtr{raw};
}

std::string oid_hex(const git_oid& id) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, &id);
  return std::string(buf, GIT_OID_HEXSZ);
}

std::string short_oid(const git_oid& id) { return oid_hex(id).substr(0, 7); }

std::string lossy(const char* s) { return s ? text::utf8_lossy(s) : std::string(); }
std::string lossy(std::string_view s) { return text::utf8_lossy(s); }

std::optional<bool> any_config_entry(git_repository* repo, bool (*wanted)(std::string_view name)) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) < 0) return std::nullopt;
  ConfigPtr cfg{raw};
  git_config_iterator* it = nullptr;
  if (git_config_iterator_new(&it, cfg.get()) < 0) return std::nullopt;
  bool found = false;
  git_config_entry* entry = nullptr;
  while (!found && git_config_next(&entry, it) == 0) found = wanted(entry->name);
  git_config_iterator_free(it);
  git_error_clear();
  return found;
}

ObjectPtr try_revparse(git_repository* repo, const std::string& spec) {
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, repo, spec.c_str()) < 0) {
    git_error_clear();
    return nullptr;
  }
  return ObjectPtr{raw};
}

CommitPtr try_peel_commit(git_object* obj) {
  git_object* raw = nullptr;
  if (!obj || git_object_peel(&raw, obj, GIT_OBJECT_COMMIT) < 0) {
    git_error_clear();
    return nullptr;
  }
  return CommitPtr{reinterpret_cast<git_commit*>(raw)};
}

CommitInfo commit_to_info(const git_commit* commit, const RefLabels& labels) {
  CommitInfo c;
  const git_oid* id = git_commit_id(commit);
  c.hash = oid_hex(*id);
  c.short_hash = c.hash.substr(0, 7);
  // git_commit_summary caches its answer inside the commit, hence the non-const handle.
  c.subject = lossy(git_commit_summary(const_cast<git_commit*>(commit)));
  if (const git_signature* a = git_commit_author(commit)) {
    c.author_name = lossy(a->name);
    c.author_email = lossy(a->email);
    c.author_time = static_cast<std::int64_t>(a->when.time);
  }
  if (const git_signature* m = git_commit_committer(commit)) c.committer_name = lossy(m->name);
  const unsigned n = git_commit_parentcount(commit);
  c.parents.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    if (const git_oid* p = git_commit_parent_id(commit, i)) c.parents.push_back(oid_hex(*p));
  }
  if (const auto* l = labels.find(*id)) c.refs = *l;
  return c;
}

}  // namespace git2_detail

// --- errors ------------------------------------------------------------------------------

GitError git2_error_from(int code, int error_class, std::string message) {
  // The class says which part of libgit2 failed, the code what kind of failure it was; the
  // message is only ever shown.
  switch (error_class) {
    case GIT_ERROR_NET:
    case GIT_ERROR_HTTP: return GitError::network(std::move(message));
    case GIT_ERROR_SSH: return GitError::authentication(std::move(message));
    default: break;
  }
  switch (code) {
    case GIT_EAUTH: return GitError::authentication(std::move(message));
    case GIT_ECERTIFICATE: return GitError::network(std::move(message));
    case GIT_ELOCKED: return GitError::lock_contention(std::move(message));
    case GIT_ENOTFOUND:
      // Not found: a repository is a missing repository; a reference, object or path is a
      // failure like any other.
      if (error_class == GIT_ERROR_REPOSITORY) return GitError::not_a_repository(std::move(message));
      break;
    default: break;
  }
  return GitError::other(std::move(message));
}

// --- opening -----------------------------------------------------------------------------

namespace {

fs::path without_trailing_slash(const char* p) {
  std::string s = p ? p : "";
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

Unexpected<GitError> refuse(const std::string& message) {
  return unexpected(GitError::other(message));
}

}  // namespace

struct Git2Backend::Parts {
  std::string path;
  RepoPtr write_repo;
  fs::path git_dir;
  fs::path common_dir;
};

Git2Backend::Git2Backend(Parts parts)
    : path_(parts.path),
      path_text_(parts.path),
      cli_(parts.path),
      git_dir_(std::move(parts.git_dir)),
      common_dir_(std::move(parts.common_dir)),
      write_(std::make_unique<WriteState>()),
      refs_(std::make_unique<RefCache>()) {
  write_->repo = std::move(parts.write_repo);
}

Git2Backend::~Git2Backend() = default;

GitResult<std::shared_ptr<Git2Backend>> Git2Backend::open(const std::string& path) {
  return guarded([&]() -> GitResult<std::shared_ptr<Git2Backend>> {
    RepoPtr repo = open_read_handle(path);
    Parts parts{path, nullptr, without_trailing_slash(git_repository_path(repo.get())),
                without_trailing_slash(git_repository_commondir(repo.get()))};
    parts.write_repo = std::move(repo);
    return std::shared_ptr<Git2Backend>(new Git2Backend(std::move(parts)));
  });
}

GitResult<std::shared_ptr<GitBackend>> open_git2_backend(const std::string& path) {
  auto b = Git2Backend::open(path);
  if (!b) return unexpected(std::move(b).error());
  return std::shared_ptr<GitBackend>(std::move(*b));
}

std::string Git2Backend::repo_name() const {
  std::string s = path_text_;
  while (!s.empty() && s.back() == '/') s.pop_back();
  const auto slash = s.rfind('/');
  std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
  if (last.empty() || !text::is_valid_utf8(last)) return "?";
  return last;
}

// --- ref labels --------------------------------------------------------------------------

namespace {

std::shared_ptr<const RefLabels> build_ref_labels(git_repository* repo) {
  auto labels = std::make_shared<RefLabels>();
  git_reference_iterator* raw_iter = nullptr;
  if (git_reference_iterator_new(&raw_iter, repo) < 0) {
    git_error_clear();
    return labels;
  }
  RefIterPtr iter{raw_iter};
  for (;;) {
    git_reference* raw_ref = nullptr;
    const int rc = git_reference_next(&raw_ref, iter.get());
    if (rc == GIT_ITEROVER) break;
    if (rc < 0) {  // an unreadable reference: leave it out
      git_error_clear();
      continue;
    }
    RefPtr ref{raw_ref};
    const char* shorthand = git_reference_shorthand(ref.get());
    if (!shorthand || !text::is_valid_utf8(shorthand) || std::string_view(shorthand) == "HEAD")
      continue;
    const std::string_view full = git_reference_name(ref.get());
    std::string label =
        full.starts_with("refs/tags/") ? "tag: " + std::string(shorthand) : shorthand;
    git_oid target{};
    git_object* peeled = nullptr;
    if (git_reference_peel(&peeled, ref.get(), GIT_OBJECT_COMMIT) == 0) {
      git_oid_cpy(&target, git_object_id(peeled));
      git_object_free(peeled);
    } else {
      git_error_clear();
      const git_oid* direct = git_reference_target(ref.get());
      if (!direct) continue;
      git_oid_cpy(&target, direct);
    }
    labels->by_commit[std::string(reinterpret_cast<const char*>(target.id), GIT_OID_RAWSZ)]
        .push_back(std::move(label));
  }
  return labels;
}

}  // namespace

std::shared_ptr<const RefLabels> Git2Backend::ref_labels(git_repository* read_repo) const {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(refs_->mutex);
    // Refs change outside this backend too (a terminal, another tool); a short age limit
    // keeps labels from going stale until the watcher or a ref-changing call drops them.
    if (refs_->labels && std::chrono::steady_clock::now() - refs_->built < refs_->max_age) {
      return refs_->labels;
    }
    generation = refs_->generation;
  }
  auto fresh = build_ref_labels(read_repo);
  std::lock_guard lock(refs_->mutex);
  // A map read before a drop may predate the change that caused it: use it, keep it not.
  if (refs_->generation == generation) {
    refs_->labels = fresh;
    refs_->built = std::chrono::steady_clock::now();
  }
  return fresh;
}

void Git2Backend::set_ref_label_max_age(std::chrono::milliseconds age) const {
  std::lock_guard lock(refs_->mutex);
  refs_->max_age = age;
}

void Git2Backend::invalidate_caches() const {
  std::lock_guard lock(refs_->mutex);
  refs_->labels.reset();
  ++refs_->generation;
}

// --- HEAD and the git directories --------------------------------------------------------

GitResult<HeadInfo> Git2Backend::head_info() const {
  return guarded([&]() -> GitResult<HeadInfo> {
    RepoPtr repo = open_read_handle(path_text_);
    git_reference* raw = nullptr;
    check(git_repository_head(&raw, repo.get()));
    RefPtr head{raw};
    if (git_reference_is_branch(head.get())) {
      const char* s = git_reference_shorthand(head.get());
      return HeadInfo{s && text::is_valid_utf8(s) ? std::string(s) : std::string("HEAD"), false};
    }
    if (const git_oid* id = git_reference_target(head.get())) return HeadInfo{short_oid(*id), true};
    return unexpected(GitError::detached_head());
  });
}

GitResult<std::optional<std::string>> Git2Backend::unborn_branch() const {
  return guarded([&]() -> GitResult<std::optional<std::string>> {
    RepoPtr repo = open_read_handle(path_text_);
    const int unborn = git_repository_head_unborn(repo.get());
    check(unborn);
    if (unborn == 0) return std::optional<std::string>{};
    git_reference* raw = nullptr;
    check(git_reference_lookup(&raw, repo.get(), "HEAD"));
    RefPtr head{raw};
    constexpr std::string_view kHeads = "refs/heads/";
    const std::string target = cstr(git_reference_symbolic_target(head.get()));
    if (!target.starts_with(kHeads) || target.size() == kHeads.size()) return std::optional<std::string>{};
    const std::string name(target.substr(kHeads.size()));
    if (!text::is_valid_utf8(name)) return std::optional<std::string>{};
    return std::optional<std::string>{name};
  });
}

GitResult<bool> Git2Backend::has_remote() const {
  return guarded([&]() -> GitResult<bool> {
    RepoPtr repo = open_read_handle(path_text_);
    // A remote is a remote.<name>.url or .pushurl entry, as git_remote_list reads them.
    const auto names_remote = [](std::string_view name) {
      constexpr std::string_view kSection = "remote.";
      if (!name.starts_with(kSection)) return false;
      for (const std::string_view tail : {std::string_view(".url"), std::string_view(".pushurl")}) {
        if (name.size() > kSection.size() + tail.size() && name.ends_with(tail)) return true;
      }
      return false;
    };
    const std::optional<bool> found = any_config_entry(repo.get(), names_remote);
    if (!found) check(-1);
    return *found;
  });
}

GitResult<std::optional<std::string>> Git2Backend::current_branch() const {
  return guarded([&]() -> GitResult<std::optional<std::string>> {
    RepoPtr repo = open_read_handle(path_text_);
    git_reference* raw = nullptr;
    if (git_repository_head(&raw, repo.get()) < 0) {
      git_error_clear();
      return std::optional<std::string>{};
    }
    RefPtr head{raw};
    if (!git_reference_is_branch(head.get())) return std::optional<std::string>{};
    const char* s = git_reference_shorthand(head.get());
    if (!s || !text::is_valid_utf8(s)) return std::optional<std::string>{};
    return std::optional<std::string>{s};
  });
}

GitResult<fs::path> Git2Backend::git_dir() const {
  return git_dir_.empty() ? path_ / ".git" : git_dir_;
}

GitResult<fs::path> Git2Backend::git_common_dir() const {
  return common_dir_.empty() ? path_ / ".git" : common_dir_;
}

// --- ahead and behind --------------------------------------------------------------------

GitResult<AheadBehind> Git2Backend::graph_ahead_behind(const std::string& local,
                                                       const std::string& upstream) const {
  if (auto bad = git::check_revision(local)) return refuse(*bad);
  if (auto bad = git::check_revision(upstream)) return refuse(*bad);
  return guarded([&]() -> GitResult<AheadBehind> {
    RepoPtr repo = open_read_handle(path_text_);
    // Counting walks commits, so a tag is taken at the commit it names.
    CommitPtr l = try_peel_commit(try_revparse(repo.get(), local).get());
    if (!l) return unexpected(GitError::branch_not_found(local));
    CommitPtr u = try_peel_commit(try_revparse(repo.get(), upstream).get());
    if (!u) return unexpected(GitError::no_upstream(upstream));
    std::size_t ahead = 0, behind = 0;
    check(git_graph_ahead_behind(&ahead, &behind, repo.get(), git_commit_id(l.get()),
                                 git_commit_id(u.get())));
    return AheadBehind{ahead, behind};
  });
}

// --- tags --------------------------------------------------------------------------------

namespace {

constexpr auto kRemoteTagsLifetime = std::chrono::seconds(60);

struct LsRemoteTagsCacheEntry {
  std::map<std::string, std::string> tags;  // name -> full id
  std::chrono::steady_clock::time_point fetched;
};

struct LsRemoteTagsCache {
  std::mutex mutex;
  std::map<std::string, LsRemoteTagsCacheEntry> entries;  // "{repo}|{remote}"
  // Moved by every invalidation: a listing that began before one (a push racing a sidebar
  // reload) answers its caller but is not kept, or it would hide the push for a minute.
  std::uint64_t generation = 0;
};

LsRemoteTagsCache& ls_remote_tags_cache() {
  // Never destroyed: a tags read on a pool thread may still be filling it at exit.
  static auto* cache = new LsRemoteTagsCache;
  return *cache;
}

std::map<std::string, std::string> parse_ls_remote_tags(std::string_view out) {
  std::map<std::string, std::string> tags;
  constexpr std::string_view kPrefix = "refs/tags/";
  constexpr std::string_view kPeeled = "^{}";
  for (std::string_view line : text::lines(out)) {
    const auto fields = text::split(line, "\t");
    if (fields.size() < 2 || !fields[1].starts_with(kPrefix)) continue;
    std::string_view name = fields[1].substr(kPrefix.size());
    if (name.ends_with(kPeeled)) {
      // The commit an annotated tag points at wins over the tag object's own id.
      name.remove_suffix(kPeeled.size());
      tags[std::string(name)] = std::string(fields[0]);
    } else {
      tags.emplace(std::string(name), std::string(fields[0]));
    }
  }
  return tags;
}

// Asked of git rather than of the library: the library's remote lookup matches config keys
// with a regular expression whose match data it never frees.
bool is_listed_remote(const std::string& repo, const std::string& remote) {
  auto names = git::output(repo, git::Command{"remote"}, git::RunOptions{});
  if (!names) return false;
  for (const auto& line : text::lines(*names)) {
    if (line == remote) return true;
  }
  return false;
}

std::map<std::string, std::string> remote_tags(const std::string& repo, const std::string& remote) {
  auto& cache = ls_remote_tags_cache();
  const std::string key = repo + "|" + remote;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(cache.mutex);
    auto it = cache.entries.find(key);
    if (it != cache.entries.end() &&
        std::chrono::steady_clock::now() - it->second.fetched < kRemoteTagsLifetime) {
      return it->second.tags;
    }
    generation = cache.generation;
  }
  std::map<std::string, std::string> tags;
  // The setting can come from a file inside the working tree, i.e. from whoever made the
  // clone: only a remote this repository lists is asked, never a URL or path put there.
  if (!git::check_remote_name(remote) && is_listed_remote(repo, remote)) {
    auto out = git::output(repo, git::Command{"ls-remote"}.flag("--tags").end_of_options().arg(remote),
                           git::network_options(repo, "ls-remote"));
    if (out) tags = parse_ls_remote_tags(*out);
  }
  std::lock_guard lock(cache.mutex);
  if (cache.generation == generation) cache.entries[key] = {tags, std::chrono::steady_clock::now()};
  return tags;
}

}  // namespace

void invalidate_ls_remote_tags_cache(std::string_view repo_path) {
  auto& cache = ls_remote_tags_cache();
  std::lock_guard lock(cache.mutex);
  ++cache.generation;
  std::erase_if(cache.entries, [&](const auto& kv) { return kv.first.starts_with(repo_path); });
}

GitResult<std::vector<TagInfo>> Git2Backend::tags() const {
  const auto remote = remote_tags(path_text_, config::default_remote(path_text_));
  return guarded([&]() -> GitResult<std::vector<TagInfo>> {
    RepoPtr repo = open_read_handle(path_text_);
    StrArray names;
    check(git_tag_list(&names.arr, repo.get()));
    std::vector<TagInfo> out;
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < names.arr.count; ++i) {
      const std::string name = cstr(names.arr.strings[i]);
      if (!text::is_valid_utf8(name)) continue;
      ObjectPtr obj = try_revparse(repo.get(), "refs/tags/" + name);
      if (!obj) continue;
      TagInfo t;
      t.name = name;
      t.object_id = short_oid(*git_object_id(obj.get()));
      if (git_object_type(obj.get()) == GIT_OBJECT_TAG) {
        const auto* tag = reinterpret_cast<const git_tag*>(obj.get());
        t.target_id = short_oid(*git_tag_target_id(tag));
        if (const char* msg = git_tag_message(tag)) t.message = std::string(text::trim(lossy(msg)));
        if (const git_signature* who = git_tag_tagger(tag)) {
          if (who->name && text::is_valid_utf8(who->name)) t.tagger = std::string(who->name);
          t.tagger_time = static_cast<std::int64_t>(who->when.time);
        }
        t.annotated = true;
      } else {
        t.target_id = t.object_id;
      }
      t.local = true;
      t.pushed = remote.contains(name);
      seen.push_back(name);
      out.push_back(std::move(t));
    }
    std::sort(seen.begin(), seen.end());
    for (const auto& [name, id] : remote) {
      if (std::binary_search(seen.begin(), seen.end(), name)) continue;
      TagInfo t;
      t.name = name;
      t.object_id = t.target_id = id.substr(0, 7);
      t.pushed = true;
      out.push_back(std::move(t));
    }
    return out;
  });
}

// --- configuration -----------------------------------------------------------------------

GitResult<std::optional<std::string>> Git2Backend::config_get(const std::string& key) const {
  if (git::check_config_key(key)) return std::optional<std::string>{};
  return guarded([&]() -> GitResult<std::optional<std::string>> {
    RepoPtr repo = open_read_handle(path_text_);
    git_config* raw = nullptr;
    check(git_repository_config(&raw, repo.get()));
    ConfigPtr cfg{raw};
    Buf value;
    if (git_config_get_string_buf(value.get(), cfg.get(), key.c_str()) < 0) {
      git_error_clear();
      return std::optional<std::string>{};
    }
    return std::optional<std::string>{value.str()};
  });
}

// --- raw runs and what runs through git --------------------------------------------------

GitResult<void> Git2Backend::stage_files(const Paths& paths) const {
  return cli_.stage_files(paths);
}
GitResult<void> Git2Backend::unstage_files(const Paths& paths) const {
  return cli_.unstage_files(paths);
}
GitResult<void> Git2Backend::discard_files(const Paths& paths) const {
  return cli_.discard_files(paths);
}

GitResult<std::vector<StashEntry>> Git2Backend::stash_list() const { return cli_.stash_list(); }

GitResult<void> Git2Backend::stash_save(const std::optional<std::string>& message,
                                        bool include_untracked) const {
  auto r = cli_.stash_save(message, include_untracked);
  invalidate_caches();  // refs/stash moved
  return r;
}

GitResult<void> Git2Backend::stash_pop(std::uint64_t index) const {
  auto r = cli_.stash_pop(index);
  invalidate_caches();
  return r;
}

GitResult<void> Git2Backend::stash_apply(std::uint64_t index) const {
  return cli_.stash_apply(index);
}

GitResult<void> Git2Backend::stash_drop(std::uint64_t index) const {
  auto r = cli_.stash_drop(index);
  invalidate_caches();
  return r;
}

// --- test hooks --------------------------------------------------------------------------

namespace git2_testing {

void set_config_search_paths(const fs::path& global_dir, const fs::path& xdg_dir,
                             const fs::path& system_dir) {
  ensure_init();
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_GLOBAL, global_dir.c_str());
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, xdg_dir.c_str());
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, system_dir.c_str());
  git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_PROGRAMDATA, system_dir.c_str());
}

}  // namespace git2_testing

}  // namespace korvane

/*
 * Works out how far an interrupted release finish got, then carries it to its end or undoes it.
 * The refs and a merge in progress decide the state; a saved record adds what they cannot show,
 * such as the files and the steps done. Finishing and rolling back both read the repository anew
 * through `facts_of` and stop when it speaks against the action. Finishing maps the state to the
 * next step and runs the rest from there, while rolling back turns the same facts into a step log
 * for `rollback`. The record is removed after either one, or once its release branch no longer
 * resolves.
 */
#include "core/release/release_resume.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/debug.hpp"
#include "core/base/state_file.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/release/release_push.hpp"
#include "core/release/release_rollback.hpp"
#include "core/settings/config.hpp"

namespace korvane::release {

namespace fs = std::filesystem;

namespace {
// Named apart: the release files share one unity batch, and their private helpers too.
namespace resume_impl {

using nlohmann::json;

constexpr std::string_view kRecordFile = "release-finish.json";
constexpr std::string_view kWhat = "release finish record";

GitError refusal(std::string text) {
  return GitError::described(GitErrorKind::Other, std::move(text));
}

// ---- The record -------------------------------------------------------------------------

std::optional<std::string> string_member(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::vector<std::string>> strings_member(const json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const json& item : *it) {
    // One item of another type refuses the whole list, since a shortened one would pass for a
    // finish that did less. An empty array is valid.
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A record whose names could not have come from the finish is no record of it.
std::optional<FinishRecord> record_from(const json& j) {
  if (!j.is_object()) return std::nullopt;
  FinishRecord r;
  const auto version = string_member(j, "version");
  const auto branch = string_member(j, "releaseBranch");
  const auto production = string_member(j, "production");
  const auto develop = string_member(j, "develop");
  const auto tag = string_member(j, "tag");
  const auto master = string_member(j, "masterOidBefore");
  const auto dev = string_member(j, "developOidBefore");
  auto files = strings_member(j, "files");
  auto done = strings_member(j, "done");
  if (!version || !branch || !production || !develop || !tag || !master || !dev || !files ||
      !done) {
    return std::nullopt;
  }
  // The name checks return a message when they refuse, so a value means a bad name. Version
  // "1.5.0" needs the tag "v1.5.0" and a branch ending in "1.5.0"; the prefix is not compared, so
  // the record outlives a changed git-flow configuration.
  if (!is_release_version(*version) || *tag != "v" + *version ||
      git::check_branch_name(*branch) || git::check_branch_name(*production) ||
      git::check_branch_name(*develop) || !branch->ends_with(*version)) {
    return std::nullopt;
  }
  r.version = *version;
  r.names = {*production, *develop, *branch, *tag};
  r.master_oid_before = *master;
  r.develop_oid_before = *dev;
  r.files = std::move(*files);
  r.done = std::move(*done);
  return r;
}

// ---- Reading the repository -------------------------------------------------------------

std::optional<std::string> resolve(const GitBackend& backend, const std::string& rev) {
  // --verify accepts exactly one object and --quiet drops the complaint about a missing one. A
  // missing ref and a failed git run look the same to the callers: nullopt.
  auto out = backend.output(
      git::Command{"rev-parse"}.flags({"--verify", "--quiet"}).end_of_options().arg(rev));
  if (!out) return std::nullopt;
  return std::string(text::trim(*out));
}

// The full ref name keeps a tag of the same name from answering. A name the check refuses counts
// as a missing branch.
std::optional<std::string> branch_tip(const GitBackend& backend, const std::string& branch) {
  if (git::check_branch_name(branch)) return std::nullopt;
  return resolve(backend, "refs/heads/" + branch);
}

// A failed read gives an empty subject, which can never equal "release: v…", so the commit is then
// not taken for a release commit.
std::string subject_of(const GitBackend& backend, const std::string& oid) {
  auto out = backend.output(git::Command{"log"}.flags({"-1", "--format=%s"}).end_of_options().arg(oid));
  return out ? std::string(text::trim(*out)) : std::string();
}

struct Merge {
  std::string id;
  // Where the branch stood just before the merge, which makes it the branch's before-id even
  // without a record.
  std::string first_parent;
};

// The merge on `branch`'s first-parent line that took `tip` in as its second parent: the
// finish's merge of the release branch.
GitResult<std::optional<Merge>> release_merge(const GitBackend& backend, const std::string& branch,
                                              const std::string& tip) {
  // Each line reads "merge first-parent second-parent", and the range leaves out what `tip`
  // already reaches. A git failure is passed on as an error, because reading it as "not merged"
  // would pick a wrong state.
  auto out = backend.output(git::Command{"rev-list"}
                                .flags({"--first-parent", "--merges", "--parents"})
                                .end_of_options()
                                .arg(tip + "..refs/heads/" + branch));
  if (!out) return unexpected(std::move(out).error());
  for (const std::string_view line : text::lines(*out)) {
    const std::vector<std::string_view> ids = text::split(text::trim(line), " ");
    // For the line "M P R" with tip R this gives id M and first parent P. Only the exact tip
    // counts: one more commit on the release branch and the older merge no longer matches. A
    // fast-forward leaves no merge to find.
    if (ids.size() >= 3 && ids[2] == tip) {
      return std::optional<Merge>(Merge{std::string(ids[0]), std::string(ids[1])});
    }
  }
  return std::optional<Merge>{};
}

std::vector<std::string> unmerged_paths(const GitBackend& backend) {
  auto out = backend.output(git::Command{"diff"}.flags({"--name-only", "--diff-filter=U", "-z"}));
  std::vector<std::string> paths;
  if (!out) return paths;
  // With -z git ends each path with a NUL and does not quote it. The explicit length 1 is needed
  // because a "\0" literal alone would make an empty separator; the empty piece after the last NUL
  // is skipped below.
  for (const std::string_view path : text::split(*out, std::string_view("\0", 1))) {
    if (!path.empty()) paths.emplace_back(path);
  }
  return paths;
}

// The first line of the message git keeps for the merge in progress.
std::string merge_message(const GitBackend& backend) {
  // Git is asked for the place because in a linked worktree MERGE_MSG is not in the main .git
  // folder.
  auto where = backend.output(git::Command{"rev-parse"}.flag("--git-path").arg("MERGE_MSG"));
  if (!where) return {};
  fs::path path(std::string(text::trim(*where)));
  // Git may answer relative to the repository it ran in, not to this process's working directory.
  if (path.is_relative()) path = backend.repo_path() / path;
  auto content = fs_atomic::read_file(path, /*no_follow=*/true);
  if (!content) return {};
  // Without a line feed find gives npos, and substr then takes the whole content.
  return std::string(text::trim(content->substr(0, content->find('\n'))));
}

std::string short_id(const std::string& oid) { return oid.substr(0, 12); }

// Wording for a message only: "1" gives "1 commit", "3" gives "3 commits", and a failed count
// gives plain "commits", so the sentence still reads.
std::string count_commits(const GitBackend& backend, const std::string& from, const std::string& to) {
  auto out = backend.output(
      git::Command{"rev-list"}.flag("--count").end_of_options().arg(from + ".." + to));
  const std::string n = out ? std::string(text::trim(*out)) : std::string();
  if (n == "1") return "1 commit";
  return (n.empty() ? std::string("commits") : n + " commits");
}

// A version and its names that may be an interrupted finish.
struct Candidate {
  std::string version;
  ReleaseNames names;
  // Not owned; null when the candidate comes from the refs. It points at the record held by
  // `find_facts`, which must outlive the call of `examine`.
  const FinishRecord* record = nullptr;
};

// Without a record: the release branch that a merge in progress names as git wrote it
// ("Merge {release branch} into {current branch}"), else the release branches whose tip is
// the finish's release commit and that production holds.
GitResult<std::vector<Candidate>> candidates_from_refs(const GitBackend& backend,
                                                       const std::optional<std::string>& head) {
  const std::string repo = backend.repo_path().string();
  const ReleaseBranches model = release_branches(repo);
  const auto names_for = [&](const std::string& version) {
    return ReleaseNames{model.production, model.develop, model.release_prefix + version,
                        "v" + version};
  };
  // With the prefix "release/" the branch "release/1.5.0" gives "1.5.0", while "release/" alone
  // gives nothing. With an empty prefix a branch counts when its whole name is a version.
  const auto version_of = [&](std::string_view branch) -> std::optional<std::string> {
    if (branch.size() <= model.release_prefix.size() || !branch.starts_with(model.release_prefix)) {
      return std::nullopt;
    }
    std::string version(branch.substr(model.release_prefix.size()));
    if (!is_release_version(version)) return std::nullopt;
    return version;
  };

  std::vector<Candidate> out;
  // `head` is needed because the message is matched against the current branch; without one the
  // search goes on to the branch list.
  if (resolve(backend, "MERGE_HEAD") && head) {
    const std::string message = merge_message(backend);
    const std::string into = " into " + *head;
    if (message.starts_with("Merge ") && message.ends_with(into)) {
      // "Merge release/1.5.0 into main" has 29 characters: less 6 for "Merge " and 10 for " into
      // main", the 13 of "release/1.5.0" remain.
      const std::string branch = message.substr(6, message.size() - 6 - into.size());
      if (auto version = version_of(branch)) out.push_back({*version, names_for(*version), nullptr});
    }
    // The merge in progress settles which release is meant, so the branches are not searched.
    // Whether MERGE_HEAD really is that branch's tip is left to `examine`.
    if (!out.empty()) return out;
  }
  auto listed = backend.output(
      git::Command{"for-each-ref"}.flag("--format=%(refname:strip=2)").arg("refs/heads/"));
  if (!listed) return unexpected(std::move(listed).error());
  const auto production = branch_tip(backend, model.production);
  // Without a production branch no release can have been merged into it, so this is an empty
  // result and not an error.
  if (!production) return out;
  for (const std::string_view line : text::lines(*listed)) {
    const auto version = version_of(text::trim(line));
    if (!version) continue;
    const Candidate c{*version, names_for(*version), nullptr};
    const auto tip = branch_tip(backend, c.names.release_branch);
    // The subject alone proves little, so the production merge must be there too. A finish that
    // stopped between its commit and that merge is therefore found only through its record, or
    // through the merge in progress.
    if (!tip || subject_of(backend, *tip) != "release: v" + *version) continue;
    auto merged = release_merge(backend, model.production, *tip);
    if (!merged) return unexpected(std::move(merged).error());
    if (*merged) out.push_back(c);
  }
  return out;
}

// What the refs say of one candidate, and what acting on it now would cost.
struct Facts {
  UnfinishedRelease found;
  std::string release_tip;
  std::optional<Merge> production_merge;
  std::optional<Merge> develop_merge;
  // The tag names the production merge itself; a tag of that name on another commit leaves this
  // false.
  bool tagged = false;
};

GitResult<std::optional<Facts>> examine(const GitBackend& backend, const Candidate& c,
                                        const std::optional<std::string>& head) {
  const ReleaseNames& n = c.names;
  const auto release_tip = branch_tip(backend, n.release_branch);
  // The release branch is gone: the finish got to its end (or nothing of it is left here).
  if (!release_tip) return std::optional<Facts>{};
  Facts f;
  f.release_tip = *release_tip;
  UnfinishedRelease& u = f.found;
  u.version = c.version;
  u.names = n;
  u.recorded = c.record != nullptr;

  const auto production = branch_tip(backend, n.production);
  const auto develop = branch_tip(backend, n.develop);
  const auto merge_head = resolve(backend, "MERGE_HEAD");
  // The merge is the finish's own only if it takes in the release tip and the current branch is
  // production or develop. Any other MERGE_HEAD is treated as a foreign merge further down.
  const bool merging = merge_head && *merge_head == *release_tip && head &&
                       (*head == n.production || *head == n.develop);
  // Held through the finish's merge only: a release branch with nothing of its own yet is
  // held by develop (and by production too, when the two are level) without being merged.
  if (production) {
    auto merge = release_merge(backend, n.production, *release_tip);
    if (!merge) return unexpected(std::move(merge).error());
    f.production_merge = std::move(*merge);
  }
  if (develop) {
    auto merge = release_merge(backend, n.develop, *release_tip);
    if (!merge) return unexpected(std::move(merge).error());
    f.develop_merge = std::move(*merge);
  }
  const bool in_production = f.production_merge.has_value();
  const bool in_develop = f.develop_merge.has_value();
  // "^{commit}" follows an annotated tag to its commit; the id of the tag object would never equal
  // the merge's id.
  const auto tag_commit = git::check_tag_name(n.tag) ? std::nullopt
                                                      : resolve(backend, "refs/tags/" + n.tag + "^{commit}");
  f.tagged = tag_commit && f.production_merge && *tag_commit == f.production_merge->id;

  // A merge in progress is tested before the finished merges. While develop is being merged,
  // production already holds the release, and the refs alone would read as NotTagged or
  // DevelopNotMerged.
  if (merging && *head == n.production) {
    u.state = UnfinishedState::MergingProduction;
  } else if (merging) {
    u.state = UnfinishedState::MergingDevelop;
  } else if (in_production) {
    // The first gap in the finish's order wins: a release in both branches but without its tag is
    // NotTagged, one that is tagged but not in develop is DevelopNotMerged.
    u.state = !f.tagged ? UnfinishedState::NotTagged
              : !in_develop ? UnfinishedState::DevelopNotMerged
                            : UnfinishedState::BranchNotDeleted;
  } else if (c.record) {
    // Nothing is merged yet, so only the record shows that a finish began; the subject of the
    // release tip tells whether it got as far as its commit.
    u.state = subject_of(backend, *release_tip) == "release: v" + c.version
                  ? UnfinishedState::NotMerged
                  : UnfinishedState::NotCommitted;
  } else {
    return std::optional<Facts>{};
  }

  // The merge's first parent is preferred because it is exact. Before the merge the record
  // answers, and without a record the current tip does, since the finish has not moved the branch
  // yet. The same order holds for develop below.
  u.master_oid_before = f.production_merge ? f.production_merge->first_parent
                        : c.record         ? c.record->master_oid_before
                                           : production.value_or("");
  u.develop_oid_before = f.develop_merge ? f.develop_merge->first_parent
                         : c.record      ? c.record->develop_oid_before
                                         : develop.value_or("");

  // What finishing would meet.
  if (merging) {
    // Open conflicts block only finishing; rolling back the finish's own merge stays possible. If
    // the paths cannot be read the list is empty, and git itself then refuses the commit.
    u.conflicts = unmerged_paths(backend);
    if (!u.conflicts.empty()) {
      std::string listed;
      for (const std::string& path : u.conflicts) listed += (listed.empty() ? "" : ", ") + path;
      u.finish_blocked = "Resolve the conflicts of the merge into " + *head + " first (" +
                         text::utf8_lossy(listed) + ")";
    }
  } else if (merge_head) {
    // A foreign merge blocks both ways, finishing and rolling back.
    const std::string other = "Another merge is in progress in this repository: finish or abort it first";
    u.finish_blocked = other;
    u.rollback_blocked = other;
  }
  // Before the production merge `tagged` is false, so an existing tag of that name blocks here too
  // and the clash shows before anything is merged.
  if (!u.finish_blocked && tag_commit && !f.tagged) {
    u.finish_blocked = "Tag " + n.tag + " already exists and names another commit (" +
                       short_id(*tag_commit) + ")";
  }
  // The remaining steps begin with staging, which works on the checked-out files, so another
  // branch or a detached HEAD would stage the wrong tree.
  if (!u.finish_blocked && u.state == UnfinishedState::NotCommitted && head != n.release_branch) {
    u.finish_blocked = "Check out " + n.release_branch + " to finish the release from it";
  }

  // What rolling back would drop.
  const auto moved_on = [&](const std::string& branch, const std::optional<std::string>& tip,
                            const std::optional<Merge>& merge) -> std::optional<std::string> {
    // Without a merge, or with the branch still on it, there is nothing to lose. Two commits on
    // top of the merge into main give "main has 2 commits made after the release merge…".
    if (!merge || !tip || *tip == merge->id) return std::nullopt;
    return branch + " has " + count_commits(backend, merge->id, *tip) +
           " made after the release merge: rolling back would drop them";
  };
  // The first reason stays: a foreign merge, then production, then develop.
  if (!u.rollback_blocked) u.rollback_blocked = moved_on(n.production, production, f.production_merge);
  if (!u.rollback_blocked) u.rollback_blocked = moved_on(n.develop, develop, f.develop_merge);
  return std::optional<Facts>(std::move(f));
}

GitResult<std::optional<Facts>> find_facts(const GitBackend& backend) {
  const std::string repo = backend.repo_path().string();
  auto head = backend.current_branch();
  if (!head) return unexpected(std::move(head).error());

  std::optional<FinishRecord> record;
  // An unreadable record is logged and counts as absent, so a damaged file does not hide a release
  // the refs still show.
  if (auto loaded = load_finish_record(repo); !loaded) {
    debug::breadcrumb("release", "Release finish record not read: " + loaded.error().message);
  } else {
    record = std::move(*loaded);
  }
  if (record) {
    // A recorded finish gets a state as long as its release branch resolves, so an empty answer
    // below means that the branch is gone.
    auto facts = examine(backend, {record->version, record->names, &*record}, *head);
    if (!facts) return facts;
    if (*facts) {
      // The record's before-ids were read before anything moved; the refs only know them
      // once the merges are there.
      return facts;
    }
    // Nothing of the recorded finish is left to do.
    if (auto removed = remove_finish_record(repo); !removed) {
      debug::breadcrumb("release", "Release finish record not removed: " + removed.error().message);
    }
  }
  auto found = candidates_from_refs(backend, *head);
  if (!found) return unexpected(std::move(found).error());
  for (const Candidate& c : *found) {
    auto facts = examine(backend, c, *head);
    // The first candidate with facts is the answer, and an error ends the search instead of
    // passing on to the next branch.
    if (!facts || *facts) return facts;
  }
  return std::optional<Facts>{};
}

GitResult<Facts> facts_of(const GitBackend& backend, const std::string& version) {
  auto facts = find_facts(backend);
  if (!facts) return unexpected(std::move(facts).error());
  if (!*facts) return unexpected(refusal("No unfinished release of v" + version + " was found"));
  // The repository may have changed since the caller learned the version; this keeps the action
  // from reaching a different release.
  if ((*facts)->found.version != version) {
    return unexpected(refusal("The unfinished release is v" + (*facts)->found.version + ", not v" + version));
  }
  return std::move(**facts);
}

}  // namespace resume_impl
}  // namespace

// ---- Record -----------------------------------------------------------------------------

fs::path finish_record_path(std::string_view repo_path) {
  return config::repo_data_dir(repo_path) / resume_impl::kRecordFile;
}

// Three outcomes: an empty optional without a stored record, an error when loading fails, and a
// parse error when the JSON is there but `record_from` refuses it.
Expected<std::optional<FinishRecord>, ServiceError> load_finish_record(std::string_view repo_path) {
  auto loaded = state_file::load(finish_record_path(repo_path), resume_impl::kWhat);
  if (!loaded) return unexpected(std::move(loaded).error());
  if (!*loaded) return std::optional<FinishRecord>{};
  auto record = resume_impl::record_from(**loaded);
  if (!record) {
    return unexpected(ServiceError::parse("Failed to parse " + std::string(resume_impl::kWhat) +
                                          ": not a record of a release finish"));
  }
  return std::optional<FinishRecord>(std::move(*record));
}

Expected<void, ServiceError> save_finish_record(std::string_view repo_path,
                                                const FinishRecord& record) {
  // The keys must match those `record_from` reads; a missing one makes the whole record
  // unreadable.
  const nlohmann::json j{{"version", record.version},
               {"releaseBranch", record.names.release_branch},
               {"production", record.names.production},
               {"develop", record.names.develop},
               {"tag", record.names.tag},
               {"masterOidBefore", record.master_oid_before},
               {"developOidBefore", record.develop_oid_before},
               {"files", record.files},
               {"done", record.done}};
  std::string text;
  // dump throws on strings that are not valid UTF-8, which a file name in `files` can be; the
  // exception becomes an ordinary error here.
  try {
    text = j.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    return unexpected(ServiceError::parse("Failed to serialize " + std::string(resume_impl::kWhat) + ": " + e.what()));
  }
  return state_file::save(finish_record_path(repo_path), text, resume_impl::kWhat, 0600, /*follow_link=*/false);
}

Expected<void, ServiceError> remove_finish_record(std::string_view repo_path) {
  return state_file::remove(finish_record_path(repo_path), resume_impl::kWhat);
}

std::string_view state_name(UnfinishedState state) {
  switch (state) {
    case UnfinishedState::NotCommitted: return "not_committed";
    case UnfinishedState::NotMerged: return "not_merged";
    case UnfinishedState::MergingProduction: return "merging_production";
    case UnfinishedState::NotTagged: return "not_tagged";
    case UnfinishedState::DevelopNotMerged: return "develop_not_merged";
    case UnfinishedState::MergingDevelop: return "merging_develop";
    case UnfinishedState::BranchNotDeleted: return "branch_not_deleted";
  }
  // Reached only by a value the switch does not name.
  return "not_tagged";
}

// Not purely a read: `find_facts` deletes a record whose release branch is gone. The tip and the
// merges stay inside; callers get the `found` part.
GitResult<std::optional<UnfinishedRelease>> find_unfinished_release(const GitBackend& backend) {
  auto facts = resume_impl::find_facts(backend);
  if (!facts) return unexpected(std::move(facts).error());
  if (!*facts) return std::optional<UnfinishedRelease>{};
  return std::optional<UnfinishedRelease>(std::move((*facts)->found));
}

GitFlowResult finish_unfinished_release(const GitBackend& backend, const std::string& version) {
  const std::string repo = backend.repo_path().string();
  GitFlowResult result;
  // Adds the failed step and sets the same text as the result's error, so steps done earlier in
  // the run stay in the log before it.
  const auto fail = [&](std::string action, std::string detail, std::string error) {
    result.steps.push_back({std::move(action), std::move(detail), false, error});
    result.success = false;
    result.error = std::move(error);
    return result;
  };
  auto facts = resume_impl::facts_of(backend, version);
  if (!facts) return fail("on_branch", "", facts.error().message());
  const UnfinishedRelease& u = facts->found;
  result.master_oid_before = u.master_oid_before;
  result.develop_oid_before = u.develop_oid_before;

  FinishPlan plan;
  plan.version = u.version;
  plan.names = u.names;
  plan.master_oid_before = u.master_oid_before;
  plan.develop_oid_before = u.develop_oid_before;
  std::optional<FinishRecord> record;
  // A record of another version is ignored, as its files and steps belong to a different finish.
  if (auto loaded = load_finish_record(repo); loaded && *loaded && (*loaded)->version == u.version) {
    record = std::move(**loaded);
  }
  // Without a record the files are worked out now, and only being on the release branch counts as
  // done before.
  plan.files = record ? record->files : files_to_stage(repo, std::nullopt);
  plan.done_before = record ? record->done : std::vector<std::string>{"on_branch"};
  const ReleaseNames& n = u.names;

  const std::string_view next = [&]() -> std::string_view {
    switch (u.state) {
      case UnfinishedState::NotCommitted: return "stage";
      case UnfinishedState::NotMerged: return "checkout_production";
      case UnfinishedState::MergingProduction: return "merge_production";
      case UnfinishedState::NotTagged: return "tag";
      case UnfinishedState::DevelopNotMerged: return "checkout_develop";
      case UnfinishedState::MergingDevelop: return "merge_develop";
      // Starts again at develop although it holds the release: git does not delete a branch that
      // is checked out, and HEAD may still be on the release branch.
      case UnfinishedState::BranchNotDeleted: return "checkout_develop";
    }
    return "tag";
  }();
  if (u.finish_blocked) {
    return fail(std::string(next), u.state == UnfinishedState::NotCommitted ? n.release_branch : "",
                *u.finish_blocked);
  }

  // A merge git stopped on is the finish's own: once its conflicts are resolved, committing
  // it with git's message is the merge step done.
  const auto conclude = [&](const std::string& into) -> bool {
    const std::string detail = "Merge " + n.release_branch + " into " + into;
    // --no-edit takes the message git kept for the merge. --cleanup=strip removes its "#" lines,
    // such as the list of conflicts, which would otherwise stay in the commit when no editor
    // opens.
    auto committed = backend.output(git::Command{"commit"}.flags({"--no-edit", "--cleanup=strip"}));
    if (!committed) {
      fail(std::string(next), detail, committed.error().message());
      return false;
    }
    result.steps.push_back({std::string(next), detail, true, std::nullopt});
    return true;
  };

  bool ok = true;
  switch (u.state) {
    case UnfinishedState::NotCommitted:
    case UnfinishedState::NotMerged:
    case UnfinishedState::DevelopNotMerged:
      // The two step names are the first and the last to run, so "cleanup" to "cleanup" below runs
      // that one step.
      ok = run_finish_actions(backend, plan, next, "cleanup", result);
      break;
    case UnfinishedState::MergingProduction:
      ok = conclude(n.production) && run_finish_actions(backend, plan, "tag", "cleanup", result);
      break;
    case UnfinishedState::NotTagged: {
      // The tag goes on the release merge, whatever came onto production after it.
      plan.tag_target = facts->production_merge->id;
      // Develop may hold the release although the tag is missing. The run then stops after the
      // checkout of develop and goes on at the cleanup, leaving out a second merge.
      const bool in_develop = facts->develop_merge.has_value();
      ok = run_finish_actions(backend, plan, "tag", in_develop ? "checkout_develop" : "cleanup", result) &&
           (!in_develop || run_finish_actions(backend, plan, "cleanup", "cleanup", result));
      break;
    }
    case UnfinishedState::MergingDevelop:
      ok = conclude(n.develop) && run_finish_actions(backend, plan, "cleanup", "cleanup", result);
      break;
    case UnfinishedState::BranchNotDeleted:
      ok = run_finish_actions(backend, plan, "checkout_develop", "cleanup", result);
      break;
  }
  // The record stays after a failure, so the next attempt still knows the files and the steps
  // done.
  if (!ok) return result;
  result.success = true;
  // The release is finished by now, so a failed removal does not change the result; `find_facts`
  // drops the leftover once the release branch is gone.
  if (auto removed = remove_finish_record(repo); !removed) {
    debug::breadcrumb("release", "Release finish record not removed: " + removed.error().message);
  }
  return result;
}

GitResult<std::string> roll_back_unfinished_release(const GitBackend& backend,
                                                    const std::string& version) {
  const std::string repo = backend.repo_path().string();
  auto facts = resume_impl::facts_of(backend, version);
  if (!facts) return unexpected(std::move(facts).error());
  const UnfinishedRelease& u = facts->found;
  if (u.rollback_blocked) return unexpected(resume_impl::refusal("Did not roll back: " + *u.rollback_blocked));

  std::optional<FinishRecord> record;
  if (auto loaded = load_finish_record(repo); loaded && *loaded && (*loaded)->version == u.version) {
    record = std::move(**loaded);
  }
  // False without a record, so a step that only the record could show counts as not done.
  const auto did = [&](std::string_view action) {
    return record && std::find(record->done.begin(), record->done.end(), action) != record->done.end();
  };
  // The comparison relies on UnfinishedState being declared in the order of the finish's steps;
  // reordering its values would change which steps are undone.
  const int reached = static_cast<int>(u.state);
  const auto at_least = [&](UnfinishedState s) { return reached >= static_cast<int>(s); };

  // The finish's step log as far as the repository shows it: the wizard's rollback undoes
  // what it shows as done, and the bump after it.
  std::vector<RollbackRequest::FinishStep> steps = {{"on_branch", u.names.release_branch, true}};
  const auto step = [&](const char* action, bool done) { steps.push_back({action, "", done}); };
  const bool committed = at_least(UnfinishedState::NotMerged);
  // Staging leaves no trace in the refs, so before the commit only the record can tell whether it
  // happened.
  step("stage", committed || did("stage"));
  step("commit", committed);
  step("checkout_production", at_least(UnfinishedState::MergingProduction));
  // Merges and tag come from the facts, not from the state: NotTagged does not say whether develop
  // holds the release. In MergingDevelop the checkout of develop is logged as done and its merge
  // as not done.
  step("merge_production", facts->production_merge.has_value());
  step("tag", facts->tagged);
  step("checkout_develop", at_least(UnfinishedState::DevelopNotMerged));
  step("merge_develop", facts->develop_merge.has_value());

  RollbackRequest request;
  request.version = u.version;
  request.release_branch = u.names.release_branch;
  // The changelog is undone on its own only while it is not in the release commit: once it
  // is, it goes with the release branch, and an edit of the file since is the user's.
  request.completed_steps = committed ? std::vector<std::string>{"bump"}
                                      : std::vector<std::string>{"bump", "changelog"};
  // The ids the branches had before the finish. For a merged branch this is the merge's first
  // parent, and the check of `rollback_blocked` above has made sure that no later commits sit on
  // top.
  request.master_oid = u.master_oid_before;
  request.develop_oid = u.develop_oid_before;
  if (record) request.files_modified = record->files;
  request.failed_finish = std::move(steps);
  // `rollback` answers with text alone, so what it could not undo is told in this log and not as
  // an error.
  std::string log = rollback(repo, request);
  // Whatever the rollback could not undo the refs still show; the record has done its part.
  if (auto removed = remove_finish_record(repo); !removed) {
    debug::breadcrumb("release", "Release finish record not removed: " + removed.error().message);
  }
  return log;
}

}  // namespace korvane::release

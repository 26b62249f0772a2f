/*
 * Reads, checks and rewrites the stack records, which live as one JSON document. Creating,
 * replacing and deleting share one course: take the file's lock, read the document, make every
 * check, write once, and record an event after the lock is released. Listing asks git about the
 * branches before it takes the lock, then prunes a second, fresh read. resolve_names is the one
 * place that asks git whether names exist, for listing and creating; replacing a branch list skips
 * that question.
 */
#include "core/stacks/stacks.hpp"

#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/text.hpp"
#include "core/git/git.hpp"
#include "core/git/git_args.hpp"
#include "core/stacks/stack_file.hpp"
#include "core/timemachine/timemachine_log.hpp"

namespace korvane::stack {

namespace {

using nlohmann::json;

GitError plain(std::string message) { return GitError::from_message(std::move(message)); }

// One text for two error types: find_stack returns it as a GitError, replacing and deleting as a
// ServiceError.
std::string not_found_text(const std::string& name) { return "Stack '" + name + "' not found"; }
GitError not_found(const std::string& name) { return plain(not_found_text(name)); }
// A record change refused before anything is written: the text is never read for git's
// phrases, so a stack or branch name holding "git" changes nothing.
ServiceError refused(std::string message) { return ServiceError(std::move(message)); }

// The `stacks` array of a document, or nullptr when the document holds no stack list.
json* stack_list(json& doc) {
  // The result points into `doc`: changes made through it are what a later write saves, and it is
  // valid only as long as the document is.
  if (!doc.is_object()) return nullptr;
  const auto it = doc.find("stacks");
  if (it == doc.end() || !it->is_array()) return nullptr;
  return &*it;
}

bool name_is(const json& record, const std::string& name) {
  if (!record.is_object()) return false;
  const auto it = record.find("name");
  // The type is tested first because get_ref throws on a value that is no string; a record named
  // with the number 7 does not match "7".
  return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == name;
}

std::optional<std::string> first_invalid_branch(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (auto refusal = git::check_branch_name(n)) return refusal;
  }
  return std::nullopt;
}

// A record's base as every reader takes it: "main" unless it holds a string.
std::string base_of(const json& record) {
  const auto it = record.find("base");
  return it != record.end() && it->is_string() ? it->get<std::string>() : "main";
}

// The branches array of a record that has one.
json* branches_of(json& record) {
  if (!record.is_object()) return nullptr;
  const auto it = record.find("branches");
  if (it == record.end() || !it->is_array()) return nullptr;
  return &*it;
}

bool is_object_id(std::string_view s) {
  // Git prints ids as lower-case hex, 40 digits for SHA-1 and 64 for SHA-256. An answer such as
  // "topic missing" has a space in it and so fails whatever its length.
  if (s.size() != 40 && s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Git looks for a repository in the parent directories of a path that is none; a stack
// path that lost its repository must not be answered by an enclosing one (a home
// directory kept in git would call every branch unknown).
std::vector<std::pair<std::string, std::string>> own_repository_only(std::string_view repo) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(std::filesystem::path(std::string(repo)), ec);
  // Without a resolved path, or for the root, which has no directory above it, no limit is set.
  // Otherwise /home/u/proj gives the ceiling /home/u: git looks in proj itself and does not climb
  // further.
  if (ec || !real.has_parent_path() || real.parent_path() == real) return {};
  return {{"GIT_CEILING_DIRECTORIES", real.parent_path().string()}};
}

void record_stack_event(std::string_view repo_path, json event) {
  // The event is taken by value so the time can be added here. The result of recording is dropped,
  // since the change it tells of is already in the file.
  event["ts"] = chrono_now_iso();
  (void)timemachine::record_event(repo_path, event);
}

// Removes the elements that are not strings or are in `gone`, then the records left
// without branches. Whether anything changed.
bool prune(json& stacks, const std::set<std::string>& gone) {
  // Two passes, because the first can empty a list that the second must then see. With b gone, the
  // lists [a, b] and [b] become [a] and [], and the second record is dropped. A record without a
  // branches array is passed over first and dropped in the second pass.
  bool changed = false;
  for (json& record : stacks) {
    json* branches = branches_of(record);
    if (branches == nullptr) continue;
    json kept = json::array();
    for (json& b : *branches) {
      if (b.is_string() && !gone.contains(b.get_ref<const std::string&>())) {
        kept.push_back(std::move(b));
      } else {
        changed = true;
      }
    }
    *branches = std::move(kept);
  }
  json records = json::array();
  for (json& record : stacks) {
    const json* branches = branches_of(record);
    if (branches != nullptr && !branches->empty()) {
      records.push_back(std::move(record));
    } else {
      changed = true;
    }
  }
  stacks = std::move(records);
  return changed;
}

// null reads as an object; an object without `stacks` gets `stacks: null` (shown, never
// written).
void normalise(json& doc) {
  // Only listing goes through here. A document of another shape, such as an array, stays as it is,
  // and stack_list then finds nothing in it.
  if (doc.is_null()) doc = json::object();
  if (doc.is_object() && !doc.contains("stacks")) doc["stacks"] = nullptr;
}

}  // namespace

std::optional<std::string> check_stack_order(std::string_view base,
                                             const std::vector<std::string>& branches) {
  // The views point into `branches`, which outlives the set. The base is compared first, so a base
  // listed twice is reported as the base. For base main, the list a, b, a is refused at its third
  // entry.
  std::set<std::string_view> seen;
  for (const auto& b : branches) {
    if (b == base) {
      return "The stack's base '" + std::string(base) + "' cannot also be one of its branches";
    }
    if (!seen.insert(b).second) return "Branch '" + b + "' is listed twice in the stack";
  }
  return std::nullopt;
}

GitResult<std::vector<std::optional<std::string>>> resolve_names(
    std::string_view repo_path, const std::vector<std::string>& names) {
  // Sized up front so that ids[i] always belongs to names[i]; a name that is not sent to git keeps
  // its none.
  std::vector<std::optional<std::string>> ids(names.size());
  // One name per line: a name holding a line break or a NUL is no name git could resolve,
  // and must not be cut into another name on the way.
  constexpr std::string_view kBreaks("\n\r\0", 3);
  std::string input;
  // Maps each answer line back to its name. For "a", "b\nc", "d" only a and d are sent, asked is
  // {0, 2}, and the second answer goes to ids[2].
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The explicit length 3 of kBreaks keeps the NUL in the set; a view made from the bare literal
    // would end before it.
    if (names[i].find_first_of(kBreaks) != std::string::npos) continue;
    input += names[i];
    input += '\n';
    asked.push_back(i);
  }
  // With nothing to ask, git is not started, so this cannot fail.
  if (asked.empty()) return ids;
  git::RunOptions options;
  options.name = "stack_resolve";
  options.input = input;
  options.env = own_repository_only(repo_path);
  // cat-file reports an unknown name as a line of output and reads on, so one missing branch does
  // not cost the answers for the others.
  auto out = git::output(repo_path,
                         git::Command{"cat-file"}.option("--batch-check", "%(objectname)"),
                         options);
  if (!out) return unexpected(std::move(out).error());
  const auto lines = text::lines(*out);
  // Git answers every line it read, so a short answer means it stopped part-way.
  if (lines.size() != asked.size()) {
    return unexpected(GitError::other("git cat-file answered " + std::to_string(lines.size()) +
                                      " of " + std::to_string(asked.size()) + " names"));
  }
  for (std::size_t k = 0; k < asked.size(); ++k) {
    // "<id>" for an object, "<name> missing" or "<name> ambiguous" otherwise.
    if (is_object_id(lines[k])) ids[asked[k]] = std::string(lines[k]);
  }
  return ids;
}

namespace {

// Expects an object, which list_stacks makes sure of. A value of the wrong type is treated like a
// missing one, so an odd record still lists instead of throwing.
StackRecord record_of(const json& record) {
  StackRecord r;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  r.name = text("name").value_or("");
  r.base = text("base").value_or("main");
  r.created = text("created");
  const auto sync = record.find("autoSync");
  // The order matters: get<bool> throws on a value that is no boolean, so the text "true" must be
  // turned away before it.
  r.auto_sync = sync != record.end() && sync->is_boolean() && sync->get<bool>();
  const auto branches = record.find("branches");
  if (branches != record.end() && branches->is_array()) {
    for (const json& b : *branches) {
      if (b.is_string()) r.branches.push_back(b.get<std::string>());
    }
  }
  return r;
}

// The document after the pruning list_stacks describes.
json pruned_document(std::string_view repo_path) {
  // This first read and the git run take no lock, so a slow git does not hold up writers. What it
  // finds is only a list of names to drop, applied later to a newer document.
  json doc = read_stacks_file(repo_path);
  normalise(doc);
  json* stacks = stack_list(doc);
  if (stacks == nullptr) return doc;

  std::vector<std::string> names;
  // A branch that appears in several stacks is asked about once: the lists [a, b] and [b, c] send
  // a, b, c.
  std::set<std::string> seen;
  bool untidy = false;  // a non-string element or a record without branches
  for (json& record : *stacks) {
    json* branches = branches_of(record);
    if (branches == nullptr || branches->empty()) {
      untidy = true;
      continue;
    }
    for (const json& b : *branches) {
      if (!b.is_string()) {
        untidy = true;
      } else if (seen.insert(b.get<std::string>()).second) {
        names.push_back(b.get<std::string>());
      }
    }
  }
  std::set<std::string> gone;
  // A file with nothing but untidy records has no names to ask about; it is still pruned below,
  // without git.
  if (!names.empty()) {
    auto ids = resolve_names(repo_path, names);
    // Without git's answer no branch is known to be gone: leave every stack as it is.
    if (!ids) return doc;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!(*ids)[i]) gone.insert(names[i]);
    }
  }
  if (gone.empty() && !untidy) return doc;

  // Pruned on a fresh read under the lock: a stack created since the first read stays,
  // and a branch added meanwhile is not among `gone`.
  const std::lock_guard lock(stacks_file_lock(repo_path));
  json current = read_stacks_file(repo_path);
  normalise(current);
  json* current_stacks = stack_list(current);
  // Leaving here also keeps the `stacks: null` that normalise may have added out of the file.
  if (current_stacks == nullptr) return current;
  // Nothing is written when the fresh document needs no pruning any more. A failed write is let
  // pass: the caller still gets the pruned list, and the next listing tries again.
  if (prune(*current_stacks, gone)) (void)write_stacks_file(repo_path, current);
  return current;
}

}  // namespace

std::vector<StackRecord> list_stacks(std::string_view repo_path) {
  json doc = pruned_document(repo_path);
  std::vector<StackRecord> records;
  const json* stacks = stack_list(doc);
  if (stacks == nullptr) return records;
  for (const json& record : *stacks) {
    // Pruning drops elements that are no objects, but it does not run when git gave no answer, so
    // they can still turn up here.
    if (record.is_object()) records.push_back(record_of(record));
  }
  return records;
}

Expected<json, ServiceError> create_stack(std::string_view repo_path, const std::string& name,
                                          const std::string& base,
                                          const std::vector<std::string>& branches) {
  json created;
  {
    // Held from the read to the write, the git run included, so that two creations under this lock
    // cannot both find the name free or overwrite each other's record.
    const std::lock_guard lock(stacks_file_lock(repo_path));
    json doc = read_stacks_file(repo_path);
    json* stacks = stack_list(doc);
    if (stacks == nullptr) return unexpected(refused("Invalid stacks file"));
    if (branches.empty()) return unexpected(refused("A stack needs at least one branch"));
    for (const json& record : *stacks) {
      if (name_is(record, name)) return unexpected(refused("Stack '" + name + "' already exists"));
    }
    // Names are checked for form before resolve_names hands the branches to git. The base is
    // checked for form only and not looked up.
    if (auto refusal = git::check_branch_name(base)) return unexpected(refused(*refusal));
    if (auto refusal = first_invalid_branch(branches)) return unexpected(refused(*refusal));
    if (auto refusal = check_stack_order(base, branches)) return unexpected(refused(*refusal));
    auto ids = resolve_names(repo_path, branches);
    if (!ids) return unexpected(ServiceError::git(ids.error().kind(), ids.error().message()));
    // ids runs parallel to branches, so the first gap names the first missing branch in the
    // caller's order.
    for (std::size_t i = 0; i < branches.size(); ++i) {
      if (!(*ids)[i]) return unexpected(refused("Branch '" + branches[i] + "' does not exist"));
    }
    created = json{{"name", name},
                   {"base", base},
                   {"branches", branches},
                   {"created", chrono_now_iso()},
                   {"autoSync", false}};
    // A copy goes into the document, so the value returned at the end is the record as stored.
    stacks->push_back(created);
    if (auto written = write_stacks_file(repo_path, doc); !written) {
      return unexpected(std::move(written).error());
    }
  }
  record_stack_event(repo_path, json{{"op", "stack_create"},
                         {"summary", "Created stack '" + name + "' with " +
                                         std::to_string(branches.size()) + " branches"},
                         {"stack", name},
                         {"base", base},
                         {"branches", branches}});
  return created;
}

namespace {

// The only difference between update_stack and shorten_stack; every other check and the write are
// common to both.
enum class EmptyList { Refused, Allowed };

Expected<json, ServiceError> replace_branches(std::string_view repo_path, const std::string& name,
                                             const std::vector<std::string>& branches,
                                             EmptyList empty) {
  json updated;
  {
    const std::lock_guard lock(stacks_file_lock(repo_path));
    json doc = read_stacks_file(repo_path);
    json* stacks = stack_list(doc);
    if (stacks == nullptr) return unexpected(refused("Invalid stacks file"));
    json* target = nullptr;
    for (json& record : *stacks) {
      // Stops at the first match, as find_stack does, so both mean the same record if a name
      // occurs twice.
      if (name_is(record, name)) {
        target = &record;
        break;
      }
    }
    if (target == nullptr) return unexpected(refused(not_found_text(name)));
    if (branches.empty() && empty == EmptyList::Refused) {
      return unexpected(refused("A stack needs at least one branch"));
    }
    if (auto refusal = first_invalid_branch(branches)) return unexpected(refused(*refusal));
    // Checked against the base already stored, which a replacement does not change.
    if (auto refusal = check_stack_order(base_of(*target), branches)) {
      return unexpected(refused(*refusal));
    }
    (*target)["branches"] = branches;
    // A copy, because `doc`, which target points into, ends with this block.
    updated = *target;
    if (auto written = write_stacks_file(repo_path, doc); !written) {
      return unexpected(std::move(written).error());
    }
  }
  // Reached only after a successful write. Shortening a stack is recorded under this same
  // "stack_update".
  record_stack_event(repo_path, json{{"op", "stack_update"},
                         {"summary", "Updated stack '" + name + "' branches"},
                         {"stack", name},
                         {"branches", branches}});
  return updated;
}

}  // namespace

Expected<json, ServiceError> update_stack(std::string_view repo_path, const std::string& name,
                                          const std::vector<std::string>& branches) {
  return replace_branches(repo_path, name, branches, EmptyList::Refused);
}

Expected<json, ServiceError> shorten_stack(std::string_view repo_path, const std::string& name,
                                           const std::vector<std::string>& remaining) {
  return replace_branches(repo_path, name, remaining, EmptyList::Allowed);
}

Expected<void, ServiceError> delete_stack(std::string_view repo_path, const std::string& name) {
  {
    const std::lock_guard lock(stacks_file_lock(repo_path));
    json doc = read_stacks_file(repo_path);
    json* stacks = stack_list(doc);
    if (stacks == nullptr) return unexpected(refused("Invalid stacks file"));
    json kept = json::array();
    for (json& record : *stacks) {
      if (!name_is(record, name)) kept.push_back(std::move(record));
    }
    // Moving elements out leaves the array's size as it was, so equal sizes mean that no record
    // matched. The emptied document is then thrown away unwritten.
    if (kept.size() == stacks->size()) return unexpected(refused(not_found_text(name)));
    *stacks = std::move(kept);
    if (auto written = write_stacks_file(repo_path, doc); !written) {
      return unexpected(std::move(written).error());
    }
  }
  record_stack_event(repo_path, json{{"op", "stack_delete"},
                         {"summary", "Deleted stack '" + name + "'"},
                         {"stack", name}});
  return {};
}

GitResult<StackSpec> find_stack(std::string_view repo_path, const std::string& name) {
  // A plain read that prunes and writes nothing: a branch git no longer knows is still in the
  // result until a listing removes it.
  json doc = read_stacks_file(repo_path);
  json* stacks = stack_list(doc);
  if (stacks == nullptr) return unexpected(plain("Invalid stacks file"));
  for (const json& record : *stacks) {
    if (!name_is(record, name)) continue;
    StackSpec spec;
    spec.name = name;
    spec.base = base_of(record);
    const auto branches = record.find("branches");
    if (branches != record.end() && branches->is_array()) {
      for (const json& b : *branches) {
        if (b.is_string()) spec.branches.push_back(b.get<std::string>());
      }
    }
    return spec;
  }
  return unexpected(not_found(name));
}

}  // namespace korvane::stack

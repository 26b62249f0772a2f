#pragma once
// Stack records: listing (which also drops branches that are gone), creating, replacing a
// stack's branch list and deleting, over the stacks file of core/stacks/stack_file.hpp. Records
// stay generic JSON values: whatever else the file holds travels through unchanged.
//
// Branch names reach git in many runs later (status, sync, checkout, rebase), so they are
// checked as branch names when a stack is created or updated, and every run puts
// "--end-of-options" before them where git takes it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::stack {

// A stored stack as listed: the fields the stack commands know, whatever else the record
// holds. What the record lacks reads as: name "" (no string name), base "main" (as the
// status reads it), created none, autoSync false (anything but true); branches keeps the
// string elements in order.
struct StackRecord {
  std::string name;
  std::string base;
  std::vector<std::string> branches;
  std::optional<std::string> created;
  bool auto_sync = false;
  bool operator==(const StackRecord&) const = default;
};

// The stacks, in file order, after every branch git says is unknown, and every stack left
// without branches, is removed (the file rewritten when that changed it). When git cannot
// answer (it does not start, the path is no repository) nothing is removed and nothing is
// written. A file without a stack list lists none. Elements of the list that are no
// objects are passed over. Never fails.
std::vector<StackRecord> list_stacks(std::string_view repo_path);

// The new record {autoSync: false, base, branches, created, name}. Fails with "Invalid
// stacks file", "A stack needs at least one branch" (a stack without branches would be
// dropped by the next listing), "Stack '{}' already exists", "Invalid branch name: {}"
// (base or branch), a check_stack_order refusal, "Branch '{}' does not exist" (the first
// in the given order), git's own failure when it cannot answer (kind Git), or the stacks
// file's write failures (their file kind).
Expected<nlohmann::json, ServiceError> create_stack(std::string_view repo_path,
                                                    const std::string& name,
                                                    const std::string& base,
                                                    const std::vector<std::string>& branches);

// Why `branches` cannot be stacked on `base` in that order, or none: each branch is
// rebased onto the one below it, so a branch listed twice would be rebased onto a branch
// above it, and a base among the branches would take in the stack's commits. "Branch '{}'
// is listed twice in the stack" or "The stack's base '{}' cannot also be one of its
// branches". An empty list passes: a stack without branches is the callers' own question.
std::optional<std::string> check_stack_order(std::string_view base,
                                             const std::vector<std::string>& branches);

// The first stack named `name` with its branch list replaced (the names are not looked
// up). Fails with "Invalid stacks file", "Stack '{}' not found", "A stack needs at least
// one branch", "Invalid branch name: {}", a check_stack_order refusal against the
// record's base, or a write failure.
Expected<nlohmann::json, ServiceError> update_stack(std::string_view repo_path,
                                                    const std::string& name,
                                                    const std::vector<std::string>& branches);

// update_stack for the merge waterfall, which takes the merged bottom branch out: the list
// left may be empty, a stack that is done (the next listing drops it).
Expected<nlohmann::json, ServiceError> shorten_stack(std::string_view repo_path,
                                                     const std::string& name,
                                                     const std::vector<std::string>& remaining);

// Removes every stack named `name`. Fails with "Invalid stacks file", "Stack '{}' not
// found" or a write failure.
Expected<void, ServiceError> delete_stack(std::string_view repo_path, const std::string& name);

// A stack as the status and the sync read it: the base ("main" when the record has no
// string base) and its string branches, lowest first.
struct StackSpec {
  std::string name;
  std::string base;
  std::vector<std::string> branches;
};

// The first stack whose name is exactly `name`. Fails with "Invalid stacks file" or
// "Stack '{}' not found".
GitResult<StackSpec> find_stack(std::string_view repo_path, const std::string& name);

// The object id of every name git resolves (as "rev-parse --verify" would), none for a
// name git says it does not know, in one git run for all of them. Fails only when git
// could not answer at all.
GitResult<std::vector<std::optional<std::string>>> resolve_names(
    std::string_view repo_path, const std::vector<std::string>& names);

}  // namespace korvane::stack

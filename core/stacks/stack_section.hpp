#pragma once
// The stack section of a pull request's description: the stack's branches bottom first,
// each with its pull request's number, the one being read marked, so reviewers go through
// the stack in order. Making it, placing it in a description (replacing an earlier one,
// keeping everything the author wrote around it), and rewriting it in every open pull
// request of a stack.

#include <string>
#include <string_view>
#include <vector>

#include "core/git/git_backend.hpp"
#include "core/stacks/stack_prs.hpp"

namespace korvane::stack {

// "## Stack: {name}", an empty line, the review line, then one numbered line per branch;
// lines joined by "\n", none after the last.
std::string build_stack_section(std::string_view stack_name,
                                const std::vector<std::string>& branches, const PrMap& prs,
                                std::string_view current);

// `description` with its first stack section replaced by `section`, or with `section`
// put above it when it has none. Text after the old section (another heading, the
// author's notes) is kept.
std::string inject_stack_section(std::string_view description, std::string_view section);

struct DescriptionUpdate {
  std::vector<std::string> updated;  // branch names, stack order
  struct Failure {
    std::string branch;
    std::string error;
  };
  std::vector<Failure> errors;
};

// Rewrites the section of every open pull request of the stack. Fails with "Invalid
// stacks file" or "Stack '{}' not found"; a failed update of one pull request is listed
// and the others go on.
GitResult<DescriptionUpdate> update_stack_pr_descriptions(std::string_view repo_path,
                                                          const std::string& name);

}  // namespace korvane::stack

#include "core/stacks/stack_section.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "core/base/text.hpp"
#include "core/github/pr_changes.hpp"
#include "core/stacks/stacks.hpp"

namespace korvane::stack {

namespace {

constexpr std::string_view kHeading = "## Stack:";
constexpr std::string_view kReviewLine = "This PR is part of a stack. Please review in order:";
constexpr std::string_view kMarker = " \xE2\x86\x90 you are here";
constexpr std::string_view kNoPr = " (no PR yet)";

// Whether `line` is the branch line of position `position` as build_stack_section writes
// it: "{position}. **#{n} {branch}**" or "{position}. {branch} (no PR yet)", with or
// without the marker. Anything else (an author's own numbered list among them, unless it
// copies that form) ends the old section.
bool is_branch_line(std::string_view line, std::size_t position) {
  const std::string prefix = std::to_string(position) + ". ";
  if (!line.starts_with(prefix)) return false;
  line.remove_prefix(prefix.size());
  if (line.ends_with(kMarker)) line.remove_suffix(kMarker.size());
  if (line.starts_with("**#") && line.ends_with("**")) return line.size() > 5;
  return line.ends_with(kNoPr) && line.size() > kNoPr.size();
}

// Where the old section that starts at `start` ends when no heading follows it: after its
// heading line, the empty line and review line, and the run of numbered branch lines.
std::size_t section_end(std::string_view text, std::size_t start) {
  std::size_t pos = text.find('\n', start);
  if (pos == std::string_view::npos) return text.size();
  // `pos` is the line feed ending the heading line; each step looks at the next line.
  auto next_line = [&](std::size_t from) {
    const std::size_t begin = from + 1;
    const std::size_t end = text.find('\n', begin);
    return std::pair{begin, end == std::string_view::npos ? text.size() : end};
  };
  auto line_at = [&](std::pair<std::size_t, std::size_t> l) {
    std::string_view s = text.substr(l.first, l.second - l.first);
    if (s.ends_with('\r')) s.remove_suffix(1);
    return s;
  };
  std::size_t end = pos;  // the section so far ends before this byte
  if (pos < text.size()) {
    auto l = next_line(pos);
    if (line_at(l).empty() && l.second < text.size()) {
      auto review = next_line(l.second);
      if (line_at(review) == kReviewLine) {
        end = review.second;
        pos = review.second;
      }
    } else if (line_at(l) == kReviewLine) {
      end = l.second;
      pos = l.second;
    }
  }
  for (std::size_t position = 1; pos < text.size(); ++position) {
    auto l = next_line(pos);
    if (!is_branch_line(line_at(l), position)) break;
    end = l.second;
    pos = l.second;
  }
  return end;
}

}  // namespace

std::string build_stack_section(std::string_view stack_name,
                                const std::vector<std::string>& branches, const PrMap& prs,
                                std::string_view current) {
  std::string out;
  out.append(kHeading).append(" ").append(stack_name).append("\n\n").append(kReviewLine);
  std::size_t position = 0;
  for (const std::string& branch : branches) {
    out.append("\n").append(std::to_string(++position)).append(". ");
    const auto it = prs.find(branch);
    if (it != prs.end()) {
      out.append("**#").append(std::to_string(it->second.number)).append(" ").append(branch).append("**");
    } else {
      out.append(branch).append(kNoPr);
    }
    if (branch == current) out.append(kMarker);
  }
  return out;
}

std::string inject_stack_section(std::string_view description, std::string_view section) {
  const std::size_t start = description.find(kHeading);
  if (start == std::string_view::npos) {
    if (text::trim(description).empty()) return std::string(section);
    std::string out(section);
    out.append("\n\n").append(description);
    return out;
  }
  // The old section ends where its own lines end, and at the latest before the next
  // level-two heading: text between the list and that heading (the earlier description
  // that was put below a first section, the author's notes) is the author's, not ours.
  const std::size_t heading = description.find("\n## ", start + 1);
  const std::size_t end = std::min(section_end(description, start), heading);
  const std::string_view rest = text::trim_start(description.substr(end));
  std::string out(description.substr(0, start));
  out.append(section).append("\n").append(rest);
  return out;
}

GitResult<DescriptionUpdate> update_stack_pr_descriptions(std::string_view repo_path,
                                                          const std::string& name) {
  auto stack = find_stack(repo_path, name);
  if (!stack) return unexpected(std::move(stack).error());
  const PrMap prs = fetch_stack_prs(repo_path, stack->branches);
  DescriptionUpdate out;
  for (const std::string& branch : stack->branches) {
    const auto it = prs.find(branch);
    // GitHub numbers pull requests from 1: a 0 is a record that came without one.
    if (it == prs.end() || !is_open(it->second) || it->second.number == 0) continue;
    const github::GithubPr& pr = it->second;
    const std::string section = build_stack_section(stack->name, stack->branches, prs, branch);
    const std::string body = inject_stack_section(pr.body.value_or(std::string()), section);
    if (auto written = pr_changes::update_pr_body(repo_path, pr.number, body)) {
      out.updated.push_back(branch);
    } else {
      out.errors.push_back({branch, std::move(written).error().message});
    }
  }
  return out;
}

}  // namespace korvane::stack

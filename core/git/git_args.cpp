/*
 * Judges names and revisions purely as text, without running git. The branch, tag and remote
 * checks put the name behind its refs/ prefix and hand the whole to is_valid_ref_name, so one set
 * of rules serves all three. They refuse a leading dash first, because the prefix would hide it.
 * Revisions and config keys have looser character tests of their own.
 */
#include "core/git/git_args.hpp"

#include "core/base/text.hpp"

namespace korvane::git {
namespace {

bool has_control_or_forbidden(std::string_view s) {
  // Read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative, fall below 0x20 and
  // get refused.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
    switch (c) {
      case ' ': case '~': case '^': case ':': case '?': case '*': case '[': case '\\':
        return true;
      default: break;
    }
  }
  return false;
}

}  // namespace

bool is_valid_ref_name(std::string_view name) {
  if (name.empty() || name == "@") return false;
  if (name.front() == '/' || name.back() == '/' || name.back() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  if (name.find("@{") != std::string_view::npos) return false;
  if (name.find("//") != std::string_view::npos) return false;
  if (has_control_or_forbidden(name)) return false;
  std::size_t start = 0;
  // Tests each component between slashes: "refs/heads/.x" fails on the leading dot,
  // "refs/heads/a.lock/b" on the suffix of its third component.
  while (start <= name.size()) {
    auto slash = name.find('/', start);
    const std::string_view comp =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (comp.empty() || comp.front() == '.') return false;
    if (comp.size() >= 5 && comp.substr(comp.size() - 5) == ".lock") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::optional<std::string> check_branch_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || name == "HEAD" ||
      !is_valid_ref_name("refs/heads/" + std::string(name))) {
    return "Invalid branch name: " + std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> check_tag_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || !is_valid_ref_name("refs/tags/" + std::string(name))) {
    return "Invalid tag name: " + std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> check_remote_name(std::string_view name) {
  // git refuses remote names that do not form valid refspecs under refs/remotes/.
  if (name.empty() || name.front() == '-' ||
      !is_valid_ref_name("refs/remotes/" + std::string(name) + "/test")) {
    return "Invalid remote name: " + std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> check_revision(std::string_view rev) {
  if (rev.empty() || rev.front() == '-' || rev.find('\0') != std::string_view::npos ||
      rev.find('\n') != std::string_view::npos || rev.find('\r') != std::string_view::npos) {
    return "Invalid revision: " + std::string(rev);
  }
  return std::nullopt;
}

std::optional<std::string> check_config_key(std::string_view key) {
  const auto dot = key.find('.');
  const auto last = key.rfind('.');
  // Text is needed before the first dot and after the last: "user.name" passes, ".name" and
  // "user." do not. Without a dot, last + 1 wraps to 0, so only the npos test refuses the key.
  bool ok = !key.empty() && key.front() != '-' && dot != std::string_view::npos && dot > 0 &&
            last + 1 < key.size();
  for (unsigned char c : key) {
    if (c < 0x20 || c == 0x7f || c == '=') ok = false;
  }
  if (!ok) return "Invalid config key: " + std::string(key);
  return std::nullopt;
}

bool lists_remote(std::string_view remote_listing, std::string_view name) {
  // An empty name would otherwise equal a blank line once that is trimmed.
  if (name.empty()) return false;
  for (const std::string_view line : text::lines(remote_listing)) {
    if (text::trim(line) == name) return true;
  }
  return false;
}

}  // namespace korvane::git

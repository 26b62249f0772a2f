/*
 * Joins a path to the repository's, folds it purely as text, and only then asks the file system
 * whether the folded result exists.
 */
#include "core/worktree/resolve_path.hpp"

#include <string>
#include <system_error>
#include <vector>

namespace korvane::paths {

namespace fs = std::filesystem;

fs::path normalise(const fs::path& joined) {
  fs::path root;
  std::vector<fs::path> kept;
  auto part_it = joined.begin();
  if (joined.has_root_path()) {
    root = joined.root_path();
    ++part_it;
  }
  for (; part_it != joined.end(); ++part_it) {
    const fs::path& part = *part_it;
    const auto& text = part.native();
    if (text.empty() || text == ".") continue;
    if (text == "..") {
      // Only a real name can be taken back: "a/../../b" drops "a", keeps the second ".." and gives
      // "../b".
      if (!kept.empty() && kept.back().native() != "..") {
        kept.pop_back();
      } else if (root.empty()) {
        kept.push_back(part);  // relative: "../x" still means the parent
      }
      continue;  // at the root, ".." is the root
    }
    kept.push_back(part);
  }
  // A relative path that cancels out, such as "a/..", gives an empty path, not ".".
  fs::path out = root;
  for (const auto& part : kept) out /= part;
  return out;
}

Resolved resolve(std::string_view repo, std::string_view relative) {
  const fs::path joined = fs::path(std::string(repo)) / fs::path(std::string(relative));
  Resolved r;
  r.path = normalise(joined);
  std::error_code ec;
  // A lookup that fails, such as on denied access, reads as absent.
  r.exists = fs::exists(r.path, ec) && !ec;
  return r;
}

}  // namespace korvane::paths

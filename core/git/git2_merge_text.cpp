/*
 * Merges three in-memory texts through libgit2's git_merge_file, without opening a repository;
 * conflicting hunks come back inside the returned text as zdiff3 markers, and nullopt means the
 * merge call itself failed.
 */
#include "core/git/git2_handles.hpp"
#include "core/git/merge_text.hpp"

namespace korvane::merge_text {

std::optional<std::string> merge_with_base(std::string_view base, std::string_view ours,
                                           std::string_view theirs) {
  git2_detail::ensure_init();
  const auto input = [](std::string_view text) {
    git_merge_file_input in = GIT_MERGE_FILE_INPUT_INIT;
    // An empty view may hold a null data pointer, so libgit2 gets a valid pointer with size 0.
    in.ptr = text.empty() ? "" : text.data();
    in.size = text.size();
    return in;
  };
  const git_merge_file_input b = input(base);
  const git_merge_file_input o = input(ours);
  const git_merge_file_input t = input(theirs);
  git_merge_file_options options = GIT_MERGE_FILE_OPTIONS_INIT;
  options.flags = GIT_MERGE_FILE_STYLE_ZDIFF3;
  git_merge_file_result result{};
  if (git_merge_file(&result, &b, &o, &t, &options) < 0) return std::nullopt;
  std::string out = result.ptr ? std::string(result.ptr, result.len) : std::string();
  git_merge_file_result_free(&result);
  return out;
}

}  // namespace korvane::merge_text

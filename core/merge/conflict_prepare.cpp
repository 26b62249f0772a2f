#include "core/merge/conflict_prepare.hpp"

#include <utility>

#include "core/merge/conflicts.hpp"

namespace korvane::conflict_prepare {

ConflictAnalysis analyse(std::string_view working, std::string_view file) {
  namespace cc = conflict_classify;
  ConflictAnalysis out;
  out.parse = conflict_markers::parse_conflict_markers(working);
  const std::string_view language = cc::detect_language(file);
  for (const auto& region : out.parse.regions) {
    if (region.type != conflict_markers::RegionType::Conflict) continue;
    const cc::ConflictClass cls =
        cc::classify_conflict(region.ours_lines, region.theirs_lines, region.base_lines);
    out.classifications.emplace(region.id, cls);
    auto resolution = cc::suggest_auto_resolution(cls, region.id, region.ours_lines,
                                                  region.theirs_lines, region.base_lines,
                                                  language);
    if (resolution) {
      out.auto_resolutions.emplace(region.id, std::move(*resolution));
      continue;
    }
    if (cls != cc::ConflictClass::Logic) out.suggested_for_ai.push_back(region.id);
    out.word_diffs.emplace(region.id, word_diff::compute_word_diffs_for_conflict(
                                          region.ours_lines, region.theirs_lines));
  }
  return out;
}

GitResult<PreparedConflictFile> prepare_conflict_file(const GitBackend& backend,
                                                      const std::string& file) {
  auto versions = conflicts::read_versions(backend.repo_path().native(), file);
  if (!versions) return unexpected(std::move(versions).error());
  PreparedConflictFile out;
  const bool working_text = versions->working && conflicts::is_mergeable_text(*versions->working);
  // A file too large to read answers as one that is not text: only a side can be taken.
  out.text_mergeable = !versions->too_large && conflicts::is_mergeable_text(versions->base) &&
                       conflicts::is_mergeable_text(versions->ours) &&
                       conflicts::is_mergeable_text(versions->theirs) &&
                       (!versions->working || working_text);
  out.stages = versions->stages;
  out.base = std::move(versions->base);
  out.ours = std::move(versions->ours);
  out.theirs = std::move(versions->theirs);
  if (working_text) out.working = std::move(*versions->working);
  out.analysis = analyse(out.working, file);
  return out;
}

}  // namespace korvane::conflict_prepare

/*
 * Gathers what is needed to settle one conflicted file: its stage texts, the regions of its
 * working text and, for each conflict, a class with either an automatic resolution or a word diff.
 * prepare_conflict_file reads the versions, parses the working text, has bases_from_stages recover
 * bases that the markers leave out, and gives both to analyse_parsed. analyse starts from plain
 * text and takes the bases from its caller. Region ids tie the results together.
 */
#include "core/merge/conflict_prepare.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "core/git/merge_text.hpp"
#include "core/merge/conflicts.hpp"

namespace korvane::conflict_prepare {

namespace {

ConflictAnalysis analyse_parsed(conflict_markers::ConflictParseResult parse, std::string_view file,
                                const KnownBases& bases) {
  namespace cc = conflict_classify;
  ConflictAnalysis out;
  out.parse = std::move(parse);
  const std::string_view language = cc::detect_language(file);
  for (const auto& region : out.parse.regions) {
    if (region.type != conflict_markers::RegionType::Conflict) continue;
    std::optional<cc::Lines> base = region.base_lines;
    // A base section in the markers takes precedence; the known bases only fill in for two-way
    // conflicts. If neither has one, the base stays unknown.
    if (!base) {
      if (const auto known = bases.find(region.id); known != bases.end()) base = known->second;
    }
    const cc::ConflictClass cls =
        cc::classify_conflict(region.ours_lines, region.theirs_lines, base);
    out.classifications.emplace(region.id, cls);
    auto resolution = cc::suggest_auto_resolution(cls, region.id, region.ours_lines,
                                                  region.theirs_lines, base, language);
    if (resolution) {
      out.auto_resolutions.emplace(region.id, std::move(*resolution));
      // A conflict with an automatic resolution gets no word diff and is not listed in
      // suggested_for_ai.
      continue;
    }
    // Logic conflicts are kept off this list but still get a word diff below.
    if (cls != cc::ConflictClass::Logic) out.suggested_for_ai.push_back(region.id);
    out.word_diffs.emplace(region.id, word_diff::compute_word_diffs_for_conflict(
                                          region.ours_lines, region.theirs_lines));
  }
  return out;
}

}  // namespace

// The keys of `bases` must be ids from a parse of this same text, since an id is only a region's
// position.
ConflictAnalysis analyse(std::string_view working, std::string_view file,
                         const KnownBases& bases) {
  return analyse_parsed(conflict_markers::parse_conflict_markers(working), file, bases);
}

KnownBases bases_from_stages(const conflict_markers::ConflictParseResult& parse,
                             const std::string& base, const std::string& ours,
                             const std::string& theirs, const conflicts::Stages& stages) {
  KnownBases out;
  // Points into parse.regions, which stays unchanged for the whole call.
  std::vector<const conflict_markers::ConflictRegion*> two_way;
  for (const auto& region : parse.regions) {
    if (region.type == conflict_markers::RegionType::Conflict && !region.base_lines) {
      two_way.push_back(&region);
    }
  }
  if (two_way.empty() || !stages.ours || !stages.theirs) return out;
  // An empty base differs from a missing entry: only the empty one lets classify_conflict answer
  // BothAdded.
  if (!stages.base) {
    // Added on both sides: the common version is the empty file.
    for (const auto* region : two_way) out.emplace(region->id, conflict_classify::Lines{});
    return out;
  }
  // Merges the stages again, this time with base sections, only to read the bases from the result.
  const auto merged = merge_text::merge_with_base(base, ours, theirs);
  if (!merged) return out;
  const auto with_bases = conflict_markers::parse_conflict_markers(*merged);
  // Both lists are in text order: match each conflict to the next one with the same sides.
  auto next = with_bases.regions.begin();
  // `next` moves only on a match, so a conflict whose sides were edited gets no entry and uses up
  // no candidate. If the merge has A, B, C and the working text A, C, then C skips B and still
  // finds its base.
  for (const auto* region : two_way) {
    for (auto it = next; it != with_bases.regions.end(); ++it) {
      if (it->type != conflict_markers::RegionType::Conflict || !it->base_lines ||
          it->ours_lines != region->ours_lines || it->theirs_lines != region->theirs_lines) {
        continue;
      }
      out.emplace(region->id, *it->base_lines);
      // Starting after the match keeps two conflicts with identical sides from sharing one base.
      next = it + 1;
      break;
    }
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
  // Otherwise `working` stays empty and parses to a single clean region, so the analysis holds no
  // conflicts.
  if (working_text) out.working = std::move(*versions->working);
  // The working text is taken apart once, for the bases and for the analysis.
  auto parse = conflict_markers::parse_conflict_markers(out.working);
  const KnownBases bases = out.text_mergeable
                               ? bases_from_stages(parse, out.base, out.ours, out.theirs, out.stages)
                               : KnownBases{};
  // The bases are copies keyed by id, so they stay valid when the parse is moved here.
  out.analysis = analyse_parsed(std::move(parse), file, bases);
  return out;
}

}  // namespace korvane::conflict_prepare

#pragma once
// Conflict resolution by the AI service: the prompts for one conflict or for every conflict
// of a file, the size limit checked before anything is sent, the process-wide cache of
// answers, and the reading of the model's answer into resolution records.
//
// Nothing here writes to the repository; the user accepts or edits the proposals and
// writes them through the conflicted-file commands. The only git runs are the reads of
// recent commits for the prompt, and a failed or refused one only leaves that part out.
//
// Call the request functions from blocking-pool threads only: they wait for the service.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"
#include "core/git/git_backend.hpp"

namespace korvane::ai_merge {

// One proposal. Keys of its JSON (confidence, merged, reasoning) are in that order.
struct AiResolution {
  std::string merged;
  std::string confidence = "medium";
  std::string reasoning;
  friend bool operator==(const AiResolution&, const AiResolution&) = default;
};

// A resolution the user already accepted in this file, shown so the model stays consistent.
struct PriorResolution {
  std::string ours;
  std::string theirs;
  std::string resolved;
};

// One conflict of a whole-file request. `id` is absent when the page sent none or
// something other than a non-negative integer; the prompt then shows 0.
struct FileConflict {
  std::optional<std::uint64_t> id;
  std::string ours;
  std::string theirs;
  std::string base;
  std::string context_before;
  std::string context_after;
};

// What both requests share. Branch names are shown to the model and used to read recent
// commits; absent ones fall back to "current branch" / "incoming branch" (and HEAD).
struct RequestContext {
  std::string repo_path;
  std::string file;  // relative to the top of the work tree
  std::optional<std::string> our_branch;
  std::optional<std::string> their_branch;
  std::vector<PriorResolution> prior;
  // The operation git stopped in ("merge", "rebase", "cherry-pick", "revert"), which decides
  // whose work each side is: in a rebase ours is upstream and theirs the user's own commit.
  // Empty: read from the repository when the request is made (operation_under_way).
  std::string operation;
};

struct ConflictRequest {
  RequestContext context;
  std::string ours;
  std::string theirs;
  std::string base;
  std::optional<std::string> context_before;
  std::optional<std::string> context_after;
};

struct FileRequest {
  RequestContext context;
  std::vector<FileConflict> conflicts;
};

struct Failure {
  enum class Kind {
    NoKey,     // no key configured: nothing else was done (Auth)
    TooLarge,  // the prompts exceed the limit: nothing was sent (Other)
    Request,   // the service call failed; `error` is the client's, kind and status kept
    // The answer cannot be trusted as a whole: a block without its end marker (cut short,
    // e.g. at the output budget) or a block for a conflict that was not asked for (Parse).
    Malformed,
  };
  Kind kind;
  ServiceError error;  // its message is shown as it is
};

inline constexpr std::string_view kNoKeyMessage =
    "No Anthropic API key configured. Set it in Settings.";
// Prompts of this many bytes together (or more) are refused; about 200k tokens at three
// bytes a token, the models' context.
inline constexpr std::size_t kPromptByteLimit = 596931;
inline constexpr std::uint64_t kModelTokenLimit = 200000;

// ---- Pure parts, exposed for tests -------------------------------------------------------

// Extra rule lines for the language ("" for one without rules); each line ends in LF.
std::string language_merge_rules(std::string_view language);

std::string conflict_system_prompt(std::string_view language);
std::string file_system_prompt(std::string_view language);

// The operation git stopped in at `repo`, as RequestContext::operation names it; "merge" when
// none can be read (a merge's words are the prompts' own).
std::string operation_under_way(std::string_view repo);

// How the prompts name each side for the context's operation: "main" / "feature" in a merge,
// "main — upstream, the branch being rebased onto" / "feature — the user's own commit being
// replayed" in a rebase.
std::string ours_label(const RequestContext& context);
std::string theirs_label(const RequestContext& context);
// One line after the request's first that says which side is the user's own work; empty in a
// merge, where OURS is the user's branch as the prompts assume.
std::string operation_note(const RequestContext& context);

// The section listing accepted resolutions; empty without any.
std::string prior_resolutions_section(const std::vector<PriorResolution>& prior,
                                      std::string_view language);

// `commit_context` as build_commit_context answers it.
std::string conflict_user_prompt(const ConflictRequest& request, std::string_view language,
                                 std::string_view commit_context);
std::string file_user_prompt(const FileRequest& request, std::string_view language,
                             std::string_view commit_context);

// The output budget for prompts of that size on that model, or the too-large refusal
// (kind Other).
Expected<std::uint32_t, ServiceError> output_budget(std::size_t system_bytes,
                                                    std::size_t user_bytes,
                                                    std::string_view model);

// The cache key of a request: SipHash-1-3 (zero keys) over the model, 0xFF, the system
// prompt, LF, the user prompt, 0xFF.
std::uint64_t cache_key(std::string_view model, std::string_view system_prompt,
                        std::string_view user_prompt);

// The JSON object inside a model answer (fenced, surrounded by prose, or bare).
std::string extract_json_from_response(std::string_view answer);
// The whole answer of a one-conflict request; Malformed when it is empty or holds no JSON
// object with a merged text.
Expected<AiResolution, Failure> parse_conflict_answer(std::string_view answer);
// The blocks of a whole-file answer by conflict id text; a later block with the same id
// replaces an earlier one. A block that is not the requested JSON (empty, prose, cut short)
// or names a conflict that was not requested is dropped; a block the answer leaves open
// ends with the answer. Without any block, a request of exactly one conflict with an id
// reads the whole answer as that conflict's resolution. Malformed only when the answer is
// empty.
Expected<std::map<std::string, AiResolution>, Failure> parse_file_answer(
    std::string_view answer, const std::vector<FileConflict>& conflicts);

// Compact JSON: {"confidence","merged","reasoning"}.
std::string to_json_text(const AiResolution& resolution);

// ---- Requests -----------------------------------------------------------------------------

// Recent commits of both sides touching the file since their merge base, for the prompt;
// empty without `their_branch`, without a merge base, or when a name could be read as an
// option by git.
std::string build_commit_context(const GitBackend& backend, const RequestContext& context);

// The proposal for one conflict as compact JSON text (the page's answer as it stands).
Expected<std::string, Failure> resolve_conflict(const GitBackend& backend,
                                                const ConflictRequest& request);
// Proposals by conflict id text, only for the blocks the model answered.
Expected<std::map<std::string, AiResolution>, Failure> resolve_file(const GitBackend& backend,
                                                                    const FileRequest& request);

// Forgets every cached answer (tests).
void clear_cache();

}  // namespace korvane::ai_merge

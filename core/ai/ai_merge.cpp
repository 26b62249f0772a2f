/*
 * Turns merge conflicts into AI proposals, either one conflict at a time or a whole file in one
 * request. Both routes fill in the operation and commit history, build a system and a user prompt,
 * check their size, and look in a shared in-memory cache before asking the service. The answer
 * text is then parsed strictly into resolutions and stored under a hash of the model and both
 * prompts. Whatever the prompts contain is therefore part of the cache key, and the markers and
 * JSON fields the system prompts ask for must stay in step with the parsers.
 */
#include "core/ai/ai_merge.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/ai/ai_client.hpp"
#include "core/base/json_input.hpp"
#include "core/base/siphash.hpp"
#include "core/base/text.hpp"
#include "core/git/git_args.hpp"
#include "core/git/git_command.hpp"
#include "core/merge/conflict_classify.hpp"
#include "core/settings/config.hpp"
#include "core/worktree/worktree_status.hpp"

namespace korvane::ai_merge {

namespace {

using nlohmann::json;

// The system prompt for whole files spells out these same markers as plain text, so a change here
// needs the same change there. The start marker is matched as a prefix because the id follows it;
// the end marker must be the entire trimmed line.
constexpr std::string_view kBlockStart = "--- RESOLUTION id=";
constexpr std::string_view kBlockEnd = "--- END ---";

// The parts are views, so any string built at run time must be held in a named local until this
// returns; the prompt builders do that for their first line and their rules.
std::string join(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Gives "```rust", the body and a closing "```" on lines of their own. No newline follows the
// closing fence, so callers add the spacing they need.
std::string fenced(std::string_view language, std::string_view body) {
  std::string out = "```";
  out += language;
  out += '\n';
  out += body;
  out += "\n```";
  return out;
}

// A side's name with what it holds in the operation: "main — upstream, …", or the role alone.
std::string named_role(const std::optional<std::string>& name, std::string_view role) {
  return name ? *name + " \xE2\x80\x94 " + std::string(role) : std::string(role);
}

// A known name becomes `main` in backticks, while the fallback is ordinary prose such as "their
// branch" and stays unquoted.
std::string quoted_or(const std::optional<std::string>& name, std::string_view fallback) {
  return name ? "`" + *name + "`" : std::string(fallback);
}

// A process-wide map that lives as long as the process: answers are small and the same
// prompts rarely come back after the user moved on, so nothing is evicted.
struct Cache {
  // Guards entries. It is held for a single lookup, store or clear and not while the service is
  // asked, so two threads with the same prompts may both send a request, and the later store
  // replaces the earlier one.
  std::mutex mutex;
  // Keyed by cache_key. A value is JSON text in one of two shapes: a single resolution from
  // resolve_conflict, or an object from conflict id to resolution from resolve_file. The two use
  // different system prompts, which go into the key.
  std::unordered_map<std::uint64_t, std::string> entries;
};

Cache& cache() {
  static Cache* instance = new Cache();  // never destroyed: blocking-pool threads may outlive main
  return *instance;
}

std::optional<std::string> cache_lookup(std::uint64_t key) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  const auto it = c.entries.find(key);
  if (it == c.entries.end()) return std::nullopt;
  // Returns a copy made while the lock is held, so the caller keeps no reference into a map that
  // another thread may change or clear.
  return it->second;
}

void cache_store(std::uint64_t key, std::string text) {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.entries[key] = std::move(text);
}

// Only a string "merged" is required; without it there is no proposal. A missing or non-string
// confidence or reasoning leaves the field at its default instead of rejecting the answer. It
// reads both fresh answers and cached file results.
std::optional<AiResolution> resolution_from(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto merged = value.find("merged");
  if (merged == value.end() || !merged->is_string()) return std::nullopt;
  AiResolution out;
  out.merged = merged->get<std::string>();
  if (const auto c = value.find("confidence"); c != value.end() && c->is_string()) {
    out.confidence = c->get<std::string>();
  }
  if (const auto r = value.find("reasoning"); r != value.end() && r->is_string()) {
    out.reasoning = r->get<std::string>();
  }
  return out;
}

// Strips whatever surrounds the JSON, then parses without throwing: text that is not JSON comes
// back as a discarded value and ends up as nullopt, as does JSON of the wrong shape.
std::optional<AiResolution> parse_structured(std::string_view text) {
  const json parsed = json_input::parse_or_discarded(extract_json_from_response(text));
  if (parsed.is_discarded()) return std::nullopt;
  return resolution_from(parsed);
}

// These are the field names resolution_from reads, which lets resolve_file store its results and
// read them back.
json to_json(const AiResolution& r) {
  return json{{"confidence", r.confidence}, {"merged", r.merged}, {"reasoning", r.reasoning}};
}

// Bytes that are not valid UTF-8 are written as the replacement character; the library's default
// handler would throw on them.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Everything both requests need before the prompts: the key first, so a missing key is
// reported before any git run.
struct Setup {
  // Settings are read once per request, so the size check, the cache key and the call all use the
  // same model.
  std::string api_key;
  std::string model;
  std::string language;
  std::string commit_context;
};

// Fills the context's operation when the page did not name it.
Expected<Setup, Failure> setup(const GitBackend& backend, RequestContext& context) {
  auto key = config::anthropic_api_key(context.repo_path);
  if (!key) return unexpected(
        Failure{Failure::Kind::NoKey, ServiceError::auth(std::string(kNoKeyMessage))});
  // Has to happen before the prompts are built, because the labels and the operation note choose
  // their wording by this field. An operation the page did name is kept.
  if (context.operation.empty()) context.operation = operation_under_way(context.repo_path);
  Setup s;
  s.api_key = std::move(*key);
  s.model = config::anthropic_merge_model(context.repo_path);
  s.language = std::string(conflict_classify::detect_language(context.file));
  s.commit_context = build_commit_context(backend, context);
  return s;
}

// The service's answer; the cache is the caller's.
Expected<std::string, Failure> ask(const Setup& s, const std::string& system,
                                   const std::string& user, std::uint32_t budget,
                                   std::string_view feature) {
  auto answer = operations::call_anthropic_text_cached(s.api_key, s.model, system, user, budget,
                                                       feature);
  if (!answer) return unexpected(Failure{Failure::Kind::Request, std::move(answer).error()});
  return std::move(*answer);
}

// The text completes the sentence begun here, so callers pass a lower-case clause with its full
// stop.
Failure malformed(std::string what) {
  return Failure{Failure::Kind::Malformed,
                 ServiceError::parse("The AI answer could not be used: " + std::move(what))};
}

// An empty answer read as raw code would be an empty merged text: applied, it would drop
// both sides of the conflict without a word.
Failure empty_answer() { return malformed("the answer is empty."); }

}  // namespace

// Narrows the repository's state to the four words the label functions know. A failed lookup, no
// operation in progress and any other operation name all count as "merge", which gives the plain
// ours and theirs wording.
std::string operation_under_way(std::string_view repo) {
  auto op = worktree_status::operation_in_progress(repo);
  if (!op || !*op) return "merge";
  const std::string& name = **op;
  return name == "rebase" || name == "cherry-pick" || name == "revert" ? name : "merge";
}

// git's ours is HEAD and theirs the commit being brought in. That is the user's branch and the
// incoming one in a merge, but a rebase checks out the new base and replays the user's own
// commits onto it, so there ours is upstream and theirs the user's work; a revert's theirs is
// the reverted commit's parent, the code with its change undone.
std::string ours_label(const RequestContext& context) {
  // With our_branch "main" this reads "main — upstream, the branch being rebased onto"; without a
  // name only the role remains. The last return covers a merge, where the branch name says enough.
  if (context.operation == "rebase") {
    return named_role(context.our_branch, "upstream, the branch being rebased onto");
  }
  if (context.operation == "cherry-pick" || context.operation == "revert") {
    return named_role(context.our_branch, "the user's current branch");
  }
  return context.our_branch ? *context.our_branch : std::string("current branch");
}

// The counterpart of ours_label, and the two must agree on each operation: if only one side's role
// were changed, the model would be told the wrong owner for a block of code.
std::string theirs_label(const RequestContext& context) {
  if (context.operation == "rebase") {
    return named_role(context.their_branch, "the user's own commit being replayed");
  }
  if (context.operation == "cherry-pick") {
    return named_role(context.their_branch, "the commit being cherry-picked");
  }
  if (context.operation == "revert") {
    // The name sits inside the sentence here instead of in front of it, because their_branch names
    // the commit being reverted while the THEIRS text is the code without that commit's change.
    if (!context.their_branch) return "the revert: the code with the commit's change undone";
    return "the revert of " + *context.their_branch + ": the code with that commit's change undone";
  }
  return context.their_branch ? *context.their_branch : std::string("incoming branch");
}

// Says in a full sentence which side is whose, ahead of the code blocks. A merge gets an empty
// string, so callers can append the result without a check.
std::string operation_note(const RequestContext& context) {
  if (context.operation == "rebase") {
    return "This conflict stopped a rebase: the user's own commits from " +
           quoted_or(context.their_branch, "their branch") + " are being replayed onto " +
           quoted_or(context.our_branch, "the upstream branch") +
           ". OURS is upstream; THEIRS is the user's own work.\n";
  }
  if (context.operation == "cherry-pick") {
    return "This conflict stopped a cherry-pick of " +
           quoted_or(context.their_branch, "a commit") + " onto " +
           quoted_or(context.our_branch, "the user's branch") +
           ". OURS is the user's current branch; THEIRS is the commit being picked.\n";
  }
  if (context.operation == "revert") {
    return "This conflict stopped a revert of " + quoted_or(context.their_branch, "a commit") +
           " on " + quoted_or(context.our_branch, "the user's branch") +
           ". OURS is the user's current branch; THEIRS is the code with the reverted commit's "
           "change undone.\n";
  }
  return {};
}

// Extra rules for the languages listed, each line ending in a newline. Any other language yields
// an empty string, and both system prompts are laid out so that they still read correctly then.
std::string language_merge_rules(std::string_view language) {
  std::vector<std::string_view> lines;
  if (language == "typescript" || language == "javascript") {
    lines = {"- For import/export statements: deduplicate imports, merge named imports from the "
             "same module, preserve import order conventions",
             "- For type definitions: merge interface/type fields from both sides",
             "- Preserve ESM/CJS module style consistency"};
  } else if (language == "rust") {
    lines = {"- Sort `use` statements alphabetically within each group",
             "- Preserve `pub`/`pub(crate)`/`pub(super)` visibility modifiers",
             "- Maintain lifetime annotations and generic bounds"};
  } else if (language == "python") {
    lines = {"- Deduplicate import statements, merge `from X import a, b` lists",
             "- Preserve PEP 8 import ordering (stdlib, third-party, local)"};
  } else if (language == "json") {
    lines = {"- Merge object keys from both sides, preserving nesting structure",
             "- For version fields (\"version\", dependency versions), prefer the higher version "
             "number",
             "- Ensure the result is valid JSON with no trailing commas or duplicate keys"};
  } else if (language == "yaml" || language == "toml") {
    lines = {"- Merge mapping keys from both sides",
             "- For version fields, prefer the higher version number",
             "- Preserve indentation and comment style"};
  } else if (language == "css" || language == "scss") {
    lines = {"- Merge selectors and properties from both sides",
             "- Deduplicate properties within the same selector (keep the most specific/latest)",
             "- Preserve specificity order"};
  } else if (language == "markdown") {
    lines = {"- Preserve heading hierarchy", "- Merge list items, avoiding duplicates",
             "- Concatenate paragraphs in logical order"};
  }
  std::string out;
  for (const auto line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

std::string conflict_system_prompt(std::string_view language) {
  const std::string first = "You are a code merge assistant resolving git merge conflicts in " +
                            std::string(language) + " code.";
  // The language rules already end in a newline, so rule 6 is glued on directly. As a separate
  // part it would gain a blank line from join, and with no language rules it would still have to
  // follow rule 5 directly.
  const std::string rules_and_six =
      language_merge_rules(language) +
      "6. Do NOT include conflict markers (<<<<<<< ======= >>>>>>>)";
  // The reply format asked for here is what resolution_from accepts. The two raw strings of the
  // format line have no comma between them, so they form one part and therefore one line of the
  // prompt.
  return join(
      {first, "", "Produce the correctly merged result. Rules:",
       "1. Combine changes from both sides intelligently",
       "2. If both sides modify the same code differently, prefer the version that makes more "
       "semantic sense",
       "3. Keep all additions from both sides unless they conflict",
       "4. Preserve formatting and style consistency",
       "5. Use the surrounding code context to understand the broader structure \xE2\x80\x94 "
       "ensure the merged result fits naturally",
       rules_and_six, "",
       "IMPORTANT: You MUST respond with a JSON object in this exact format (no markdown fences "
       "around it):",
       R"({"merged": "<the merged code here>", "confidence": "high|medium|low", )"
       R"("reasoning": "<brief one-sentence explanation of your merge strategy>"})",
       "", "Confidence guide:",
       "- \"high\" \xE2\x80\x94 straightforward merge: changes are additive, non-overlapping, or "
       "one side is clearly a superset",
       "- \"medium\" \xE2\x80\x94 some ambiguity: both sides changed the same area in different "
       "ways, but intent is reasonably clear",
       "- \"low\" \xE2\x80\x94 significant semantic conflict: both sides rewrote the same logic "
       "differently, high risk of incorrect merge"},
      "\n");
}

std::string file_system_prompt(std::string_view language) {
  const std::string first = "You are a code merge assistant resolving git merge conflicts in " +
                            std::string(language) + " code.";
  // Passed to join as its own part, unlike in the single-conflict prompt. Either its trailing
  // newline or its being empty leaves one blank line before the output format.
  const std::string rules = language_merge_rules(language);
  // The format and example lines are raw strings, so the \n inside "merged" reaches the model as a
  // backslash and an n. That shows it the JSON escape to use; a real line break inside a JSON
  // string would make the block unparsable.
  return join(
      {first, "",
       "IMPORTANT: You must maintain consistency across all conflicts. If one conflict "
       "introduces a rename, variable change, or style choice, ALL other conflicts must use the "
       "same convention.",
       "", "Produce the correctly merged result for EACH conflict. Rules:",
       "1. Combine changes from both sides intelligently",
       "2. If both sides modify the same code differently, prefer the version that makes more "
       "semantic sense",
       "3. Keep all additions from both sides unless they conflict",
       "4. Preserve formatting and style consistency across ALL conflicts",
       "5. Ensure cross-conflict coherence \xE2\x80\x94 variable names, function signatures, and "
       "style must be consistent",
       rules,
       "Output format: Return resolution blocks, each delimited by `--- RESOLUTION id=N ---` and "
       "`--- END ---` markers.",
       "Within each resolution block, output a JSON object with this exact format (no markdown "
       "fences):",
       R"({"merged": "<the merged code>", "confidence": "high|medium|low", )"
       R"("reasoning": "<brief explanation>"})",
       "", "Confidence guide:",
       "- \"high\" \xE2\x80\x94 straightforward merge: changes are additive, non-overlapping, or "
       "one side is clearly a superset",
       "- \"medium\" \xE2\x80\x94 some ambiguity: both sides changed the same area, but intent is "
       "reasonably clear",
       "- \"low\" \xE2\x80\x94 significant semantic conflict: both sides rewrote the same logic "
       "differently, high risk of incorrect merge",
       "", "Example output format:", "--- RESOLUTION id=0 ---",
       R"({"merged": "const x = 1;\nconst y = 2;", "confidence": "high", )"
       R"("reasoning": "Both additions are independent"})",
       "--- END ---", "--- RESOLUTION id=1 ---",
       R"({"merged": "function foo() {}", "confidence": "medium", )"
       R"("reasoning": "Combined refactored function with bugfix"})",
       "--- END ---"},
      "\n");
}

// Shows the model earlier decisions in the same file so that names and style carry over. Since the
// section is part of the user prompt, a changed list of prior resolutions also changes the cache
// key, and an older answer is not reused.
std::string prior_resolutions_section(const std::vector<PriorResolution>& prior,
                                      std::string_view language) {
  if (prior.empty()) return {};
  std::string out =
      "\n## PREVIOUSLY RESOLVED CONFLICTS IN THIS FILE:\nYou MUST maintain consistency with "
      "these resolutions (variable names, style, conventions).\n";
  for (std::size_t i = 0; i < prior.size(); ++i) {
    out += "\nResolution #" + std::to_string(i + 1) + ":\nOurs was: `" + prior[i].ours +
           "`\nTheirs was: `" + prior[i].theirs + "`\nResolved to:\n" +
           fenced(language, prior[i].resolved) + "\n";
  }
  return out;
}

// The order runs from general to specific: operation, commits, earlier resolutions, surrounding
// code, then the three versions. The optional sections bring their own newlines and may be empty.
std::string conflict_user_prompt(const ConflictRequest& request, std::string_view language,
                                 std::string_view commit_context) {
  const RequestContext& ctx = request.context;
  std::string out = "Resolve this merge conflict in `" + ctx.file + "`:\n";
  out += operation_note(ctx);
  out += commit_context;
  out += prior_resolutions_section(ctx.prior, language);
  // Both context fields must be present for the section to appear, and at least one must hold
  // text. With an empty "before", as at the top of a file, only the "after" part is written under
  // the heading.
  if (request.context_before && request.context_after &&
      (!request.context_before->empty() || !request.context_after->empty())) {
    out += "\n## SURROUNDING CODE CONTEXT:\n";
    if (!request.context_before->empty()) {
      out += "Lines immediately BEFORE the conflict:\n" +
             fenced(language, *request.context_before) + "\n\n";
    }
    if (!request.context_after->empty()) {
      out += "Lines immediately AFTER the conflict:\n" + fenced(language, *request.context_after) +
             "\n";
    }
  }
  out += "\n## BASE (common ancestor):\n" + fenced(language, request.base) + "\n\n## OURS (" +
         ours_label(ctx) + "):\n" + fenced(language, request.ours) + "\n\n## THEIRS (" +
         theirs_label(ctx) + "):\n" + fenced(language, request.theirs);
  return out;
}

// The system prompt asks for blocks that carry the ids written here, and parse_file_answer uses
// those ids to match blocks to conflicts.
std::string file_user_prompt(const FileRequest& request, std::string_view language,
                             std::string_view commit_context) {
  const RequestContext& ctx = request.context;
  const std::string count = std::to_string(request.conflicts.size());
  std::string out = "Resolve ALL " + count + " conflicts in `" + ctx.file + "`:\n";
  out += operation_note(ctx);
  out += commit_context;
  out += prior_resolutions_section(ctx.prior, language);
  for (std::size_t i = 0; i < request.conflicts.size(); ++i) {
    const FileConflict& c = request.conflicts[i];
    // The heading number is only the position; the id is what the model must repeat. A first
    // conflict with id 4 appears as "CONFLICT 1 (id=4)" and its answer is looked for under "4". A
    // conflict without an id is written as 0, and the parser applies the same default.
    out += "\n### CONFLICT " + std::to_string(i + 1) + " (id=" + std::to_string(c.id.value_or(0)) +
           "):\n";
    if (!c.context_before.empty()) {
      out += "Context before:\n" + fenced(language, c.context_before) + "\n";
    }
    out += "BASE:\n" + fenced(language, c.base) + "\n";
    out += "OURS (" + ours_label(ctx) + "):\n" + fenced(language, c.ours) + "\n";
    out += "THEIRS (" + theirs_label(ctx) + "):\n" + fenced(language, c.theirs) + "\n";
    if (!c.context_after.empty()) {
      out += "Context after:\n" + fenced(language, c.context_after) + "\n";
    }
  }
  out += "\nReturn EXACTLY " + count + " resolution blocks.";
  return out;
}

// Refuses a prompt at or above the byte limit, otherwise returns the output tokens to request.
// Three bytes are counted as one token, a rough figure that needs no tokenizer, and the same
// estimate appears in the refusal text.
Expected<std::uint32_t, ServiceError> output_budget(std::size_t system_bytes,
                                                    std::size_t user_bytes,
                                                    std::string_view model) {
  const std::size_t total = system_bytes + user_bytes;
  const std::size_t estimate = total / 3;
  if (total >= kPromptByteLimit) {
    return unexpected(ServiceError(
        "This conflict is too large for AI resolution (~" + std::to_string(estimate) +
        " tokens, model limit ~" + std::to_string(kModelTokenLimit) +
        "). Please resolve manually or use a model with a larger context window."));
  }
  // The model family is recognised by a part of its name, and an unknown name gets the smallest
  // cap.
  const std::size_t cap = text::contains(model, "opus")     ? 32000
                          : text::contains(model, "sonnet") ? 16384
                                                            : 8192;
  // The floor is applied first and the cap second. An accepted prompt of 6,000 bytes estimates
  // 2,000 tokens and is raised to 4,096; one of 30,000 bytes estimates 10,000, which an opus or
  // sonnet model gets in full and others get cut to 8,192. The result is at most 32,000, so the
  // narrowing cast loses nothing.
  return static_cast<std::uint32_t>(std::min(std::max<std::size_t>(estimate, 4096), cap));
}

// The model is part of the key, so switching models does not bring back another model's answer.
// Branch labels, commits and earlier resolutions count through the prompts that contain them.
std::uint64_t cache_key(std::string_view model, std::string_view system_prompt,
                        std::string_view user_prompt) {
  siphash::Hasher h(0, 0, 1, 3);
  h.write(model);
  // The byte 0xFF cannot occur in valid UTF-8, so it marks where the model name ends and the
  // prompt begins.
  h.write("\xFF");
  h.write(system_prompt);
  h.write("\n");
  h.write(user_prompt);
  h.write("\xFF");
  return h.finish();
}

// Finds the JSON in an answer that may be wrapped in a fence or in prose, trying the most specific
// form first. It checks no syntax: if nothing matches, the trimmed text is returned and the
// caller's parse decides.
std::string extract_json_from_response(std::string_view answer) {
  const std::string_view t = text::trim(answer);
  // This test comes first because the merged code may itself contain fences, as Markdown does;
  // searching for those first would cut a piece out of a good object.
  if (!t.empty() && t.front() == '{') return std::string(t);
  if (const auto open = t.find("```json"); open != std::string_view::npos) {
    // Skips the seven characters of "```json". If no closing fence follows, the search goes on
    // with the broader forms below.
    const std::string_view rest = t.substr(open + 7);
    if (const auto close = rest.find("```"); close != std::string_view::npos) {
      return std::string(text::trim(rest.substr(0, close)));
    }
  }
  if (const auto open = t.find("```"); open != std::string_view::npos) {
    std::string_view rest = t.substr(open + 3);
    // Drops the rest of the opening line, which may hold a language tag. If there is no newline,
    // the text right after the fence is kept.
    if (const auto lf = rest.find('\n'); lf != std::string_view::npos) rest.remove_prefix(lf + 1);
    if (const auto close = rest.find("```"); close != std::string_view::npos) {
      return std::string(text::trim(rest.substr(0, close)));
    }
  }
  const auto first = t.find('{');
  const auto last = t.rfind('}');
  // Takes the span from the first to the last brace, so "Result: {"merged": "x"} Done." gives
  // {"merged": "x"}. Requiring first to lie before last keeps the length positive.
  if (first != std::string_view::npos && last != std::string_view::npos && first < last) {
    return std::string(t.substr(first, last - first + 1));
  }
  return std::string(t);
}

Expected<AiResolution, Failure> parse_conflict_answer(std::string_view answer) {
  if (text::trim(answer).empty()) return unexpected(empty_answer());
  // Prose or bare code is no proposal: shown as one, it would read as a merge the model
  // vouched for.
  if (auto parsed = parse_structured(answer)) return std::move(*parsed);
  return unexpected(malformed("it is not the requested JSON object with a merged text."));
}

// Reads the answer line by line, with open_id saying whether a block is open. Lines outside a
// block are ignored. The result is keyed by id as text and may hold fewer entries than there were
// conflicts; only a blank answer is an error.
Expected<std::map<std::string, AiResolution>, Failure> parse_file_answer(
    std::string_view answer, const std::vector<FileConflict>& conflicts) {
  if (text::trim(answer).empty()) return unexpected(empty_answer());
  std::map<std::string, AiResolution> out;
  std::optional<std::string> open_id;
  std::vector<std::string_view> collected;
  bool any_block = false;

  // One unreadable block costs only its own conflict: the other blocks of a paid answer are
  // kept, and the editor names the conflicts left without a proposal.
  const auto close = [&] {
    // Must run only while a block is open, which each caller checks. The id and the lines are
    // taken out and reset before any early return, so nothing leaks into the next block.
    const std::string id = std::move(*open_id);
    open_id.reset();
    std::string body;
    for (std::size_t i = 0; i < collected.size(); ++i) {
      if (i > 0) body += '\n';
      body += collected[i];
    }
    collected.clear();
    // Ids are compared as text in the form the prompt wrote them, so "07" does not match conflict
    // 7. A block for an id that was not asked for is dropped; when an id comes twice, the later
    // readable block wins.
    const bool asked = std::any_of(conflicts.begin(), conflicts.end(), [&](const FileConflict& c) {
      return std::to_string(c.id.value_or(0)) == id;
    });
    if (!asked) return;
    // Only the requested JSON becomes a proposal: an empty block, prose, or JSON cut short
    // at the output budget would put unchecked text in the editor.
    if (auto parsed = parse_structured(text::trim(body))) out.insert_or_assign(id, std::move(*parsed));
  };

  for (const auto line : text::lines(answer)) {
    const std::string_view t = text::trim(line);
    if (t.size() >= kBlockStart.size() && text::starts_with(t, kBlockStart)) {
      // A new start line while a block is open means its end marker is missing, so the earlier
      // block ends here instead of swallowing the next one.
      if (open_id) close();
      // From "--- RESOLUTION id=3 ---" this leaves "3 ---", and the two loops cut it to "3". The
      // second also handles dashes written without a space, as in "3---".
      std::string_view id = t.substr(kBlockStart.size());
      while (id.ends_with(" ---")) id.remove_suffix(4);
      while (id.ends_with('-')) id.remove_suffix(1);
      open_id = std::string(text::trim(id));
      any_block = true;
    } else if (t == kBlockEnd) {
      if (open_id) close();
    } else if (open_id) {
      collected.push_back(line);
    }
  }
  // An answer that stops inside a block ends it there; what it holds is read like any other.
  if (open_id) close();

  // The model may skip the markers and send just the object. That can be assigned only when
  // exactly one conflict carries an id; with more, nothing tells which one it belongs to. Any
  // start marker, even of an unusable block, rules this out.
  if (!any_block) {
    std::optional<std::uint64_t> only;
    int with_id = 0;
    for (const FileConflict& c : conflicts) {
      if (c.id) {
        ++with_id;
        only = c.id;
      }
    }
    if (with_id == 1) {
      if (auto parsed = parse_structured(answer)) out.emplace(std::to_string(*only), std::move(*parsed));
    }
  }
  return out;
}

std::string to_json_text(const AiResolution& resolution) { return dump(to_json(resolution)); }

// Lists recent commits on both sides that touched the file, to show the model why each side
// changed. This is extra help only: if a step fails or finds nothing, the text is shorter or empty
// and the request still goes ahead.
std::string build_commit_context(const GitBackend& backend, const RequestContext& context) {
  if (!context.their_branch) return {};
  const std::string ours_ref = context.our_branch ? *context.our_branch : std::string("HEAD");
  const std::string& theirs_ref = *context.their_branch;
  // Branch names come from the page; one that git could read as an option is never run.
  if (git::check_revision(ours_ref) || git::check_revision(theirs_ref)) return {};
  auto base = backend.output(
      git::Command{"merge-base"}.end_of_options().arg(ours_ref).arg(theirs_ref));
  if (!base) return {};
  const std::string merge_base(text::trim(*base));
  // Without a common ancestor there is no starting point for the ranges below.
  if (merge_base.empty()) return {};

  std::vector<std::string> entries;
  // Each pair holds the ref git is given and the label the prompt shows. They differ only when our
  // branch has no name: git reads HEAD and the model sees "current branch".
  const std::pair<std::string, std::string> sides[] = {
      {ours_ref, context.our_branch ? *context.our_branch : std::string("current branch")},
      {theirs_ref, theirs_ref}};
  for (const auto& [ref, label] : sides) {
    // For a merge base abc and the ref main the range is abc..main: commits on main since the
    // sides parted, at most ten, without merge commits. A failed or empty log skips just that
    // side.
    git::Command log{"log"};
    log.flags({"--oneline", "--no-merges", "-10"})
        .end_of_options()
        .arg(merge_base + ".." + ref)
        .path(context.file);
    auto out = backend.output(log);
    if (!out) continue;
    const std::string commits = text::utf8_lossy(text::trim(*out));
    if (commits.empty()) continue;
    entries.push_back("## RECENT COMMITS on `" + label + "` touching this file:\n```\n" + commits +
                      "\n```");
  }
  if (entries.empty()) return {};
  std::string out = "\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += entries[i];
  }
  out += "\n";
  return out;
}

Expected<std::string, Failure> resolve_conflict(const GitBackend& backend,
                                                const ConflictRequest& asked) {
  // Works on a copy because setup may fill in the operation, and the prompts below must see the
  // filled-in value. They can be built only after setup has succeeded.
  ConflictRequest request = asked;
  auto s = setup(backend, request.context);
  if (!s) return unexpected(std::move(s).error());
  const std::string system = conflict_system_prompt(s->language);
  const std::string user = conflict_user_prompt(request, s->language, s->commit_context);
  // The size check comes before the cache: an oversized request is refused the same way
  // every time.
  auto budget = output_budget(system.size(), user.size(), s->model);
  if (!budget) {
    return unexpected(Failure{Failure::Kind::TooLarge, std::move(budget).error()});
  }
  const std::uint64_t key = cache_key(s->model, system, user);
  if (auto hit = cache_lookup(key)) return std::move(*hit);
  auto answer = ask(*s, system, user, *budget, "merge-conflict");
  if (!answer) return unexpected(std::move(answer).error());
  auto resolution = parse_conflict_answer(*answer);
  if (!resolution) return unexpected(std::move(resolution).error());
  // The parsed resolution is written out again as plain JSON, so the caller gets the same text
  // from a fresh answer as from the cache, without fences or prose. An answer that cannot be
  // parsed returned earlier and is not stored, so trying again asks the service anew.
  std::string result = to_json_text(*resolution);
  cache_store(key, result);
  return result;
}

Expected<std::map<std::string, AiResolution>, Failure> resolve_file(const GitBackend& backend,
                                                                    const FileRequest& asked) {
  // Copied for the same reason as in resolve_conflict: setup may change the context.
  FileRequest request = asked;
  auto s = setup(backend, request.context);
  if (!s) return unexpected(std::move(s).error());
  const std::string system = file_system_prompt(s->language);
  const std::string user = file_user_prompt(request, s->language, s->commit_context);
  auto budget = output_budget(system.size(), user.size(), s->model);
  if (!budget) {
    return unexpected(Failure{Failure::Kind::TooLarge, std::move(budget).error()});
  }
  const std::uint64_t key = cache_key(s->model, system, user);
  // A cached file result is checked again while being read. If any entry lacks a usable
  // resolution, the partial map is dropped and the service is asked, so a hit returns either every
  // stored entry or none.
  if (auto hit = cache_lookup(key)) {
    const json cached = json_input::parse_or_discarded(*hit);
    if (cached.is_object()) {
      std::map<std::string, AiResolution> out;
      bool whole = true;
      for (const auto& [id, value] : cached.items()) {
        auto r = resolution_from(value);
        if (!r) {
          whole = false;
          break;
        }
        out.emplace(id, std::move(*r));
      }
      if (whole) return out;
    }
  }
  auto answer = ask(*s, system, user, *budget, "merge-file");
  if (!answer) return unexpected(std::move(answer).error());
  auto result = parse_file_answer(*answer, request.conflicts);
  if (!result) return unexpected(std::move(result).error());
  // Stores the parsed resolutions and not the raw answer, so a hit needs no block parsing and does
  // not depend on the conflict list.
  json stored = json::object();
  for (const auto& [id, r] : *result) stored[id] = to_json(r);
  cache_store(key, dump(stored));
  return result;
}

// Empties the cache for both kinds of request. A request already waiting for the service stores
// its answer afterwards, so an entry can appear right after the clear.
void clear_cache() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.entries.clear();
}

}  // namespace korvane::ai_merge

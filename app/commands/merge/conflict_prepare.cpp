/*
 * Answers three page commands by turning their arguments into a request, running it on the
 * repository's backend and shaping the result as JSON. Arguments are read and checked before
 * off_main_on_backend is called, so a refused one starts no work. The two AI commands share a
 * request context, filled in two steps around the command's own members, and one mapping of
 * failures. The handlers keep no state between calls beyond the pool's address.
 */
#include "app/commands/merge/conflict_prepare.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/wire/prepared_conflict_json.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/ai/ai_merge.hpp"
#include "core/merge/conflict_prepare.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;

// A non-object, a missing key and a value of another type all read as empty text, so {"ours": 5}
// gives "" and the caller cannot tell that from a side that is really empty.
std::string text_member(const json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An array argument; its elements are read leniently (a missing or mistyped member is its
// default), as the page may send partial records.
ArgResult<std::optional<json>> optional_array(const Args& args, std::string_view key) {
  // Two layers come back: the outer one carries a refusal, the inner one is empty when the member
  // was not sent, which is accepted.
  auto value = args.optional<json>(key);
  if (!value) return unexpected(std::move(value.error()));
  if (*value && !(*value)->is_array()) {
    return unexpected(
        args.refuse(key, "invalid type: " + describe_found(**value) + ", expected a sequence"));
  }
  return value;
}

// Reads only the two required members, repoPath first. The branches and prior resolutions are left
// to read_branches_and_prior, so ctx is incomplete until that has run.
ArgResult<ai_merge::RequestContext> request_context(const Args& args) {
  ai_merge::RequestContext ctx;
  auto repo = args.required<std::string>("repoPath");
  if (!repo) return unexpected(std::move(repo.error()));
  auto file = args.required<std::string>("file");
  if (!file) return unexpected(std::move(file.error()));
  ctx.repo_path = std::move(*repo);
  ctx.file = std::move(*file);
  return ctx;
}

// The optional members every AI request carries, read after the command's own.
std::optional<ArgRefusal> read_branches_and_prior(const Args& args,
                                                  ai_merge::RequestContext& ctx) {
  auto ours = args.optional<std::string>("ourBranch");
  if (!ours) return std::move(ours.error());
  auto theirs = args.optional<std::string>("theirBranch");
  if (!theirs) return std::move(theirs.error());
  auto prior = optional_array(args, "priorResolutions");
  if (!prior) return std::move(prior.error());
  // The context is written only once all three members have been read, so a refusal leaves it as
  // it was.
  ctx.our_branch = std::move(*ours);
  ctx.their_branch = std::move(*theirs);
  if (*prior) {
    for (const json& p : **prior) {
      // The braces fill the record by position, so the order ours, theirs, resolved matters. An
      // element that is no object, such as 7, still adds an entry, with three empty texts.
      ctx.prior.push_back({text_member(p, "ours"), text_member(p, "theirs"),
                           text_member(p, "resolved")});
    }
  }
  return std::nullopt;
}

// A failed request keeps the client's kind and HTTP status; a refusal before any request
// or of an unusable answer keeps the INTERNAL code the page has always had for it.
CommandError ai_failure(ai_merge::Failure failure) {
  if (failure.kind == ai_merge::Failure::Kind::Request) {
    return CommandError::from_service_error(std::move(failure.error));
  }
  // Only the message is carried over from the error here.
  return CommandError::structured(ErrorCode::Internal, std::move(failure.error.message));
}

json resolution_json(const ai_merge::AiResolution& r) {
  return json{{"confidence", r.confidence}, {"merged", r.merged}, {"reasoning", r.reasoning}};
}

// The reading order decides which refusal the page sees when several members are wrong: repoPath,
// file, the three sides, the two contexts, then the branches and prior resolutions.
CommandResult ai_resolve_conflict(RepoPool& pool, const Args& args) {
  auto ctx = request_context(args);
  if (!ctx) return unexpected(std::move(ctx.error()));
  ai_merge::ConflictRequest request;
  // Each key is paired with the address of the field it fills. The addresses point into the local
  // request, so it must not be moved before the loop is done.
  for (auto [key, into] : {std::pair{"ours", &request.ours}, std::pair{"theirs", &request.theirs},
                           std::pair{"base", &request.base}}) {
    auto side = args.required<std::string>(key);
    if (!side) return unexpected(std::move(side.error()));
    *into = std::move(*side);
  }
  auto before = args.optional<std::string>("contextBefore");
  if (!before) return unexpected(std::move(before.error()));
  auto after = args.optional<std::string>("contextAfter");
  if (!after) return unexpected(std::move(after.error()));
  request.context_before = std::move(*before);
  request.context_after = std::move(*after);
  if (auto refused = read_branches_and_prior(args, *ctx)) return unexpected(std::move(*refused));
  request.context = std::move(*ctx);
  // Copied out because the call below moves request into the lambda; passing the path straight
  // from request there would depend on the order in which the arguments are evaluated.
  const std::string repo = request.context.repo_path;
  return off_main_on_backend(
      pool, repo,
      [request = std::move(request)](const Backend& backend,
                                     const std::string&) -> Expected<json, CommandError> {
        auto answer = ai_merge::resolve_conflict(*backend, request);
        if (!answer) return unexpected(ai_failure(std::move(answer).error()));
        return json(std::move(*answer));
      });
}

// Reads one element of the page's list without ever refusing it; anything but an object yields a
// default conflict, which the caller still adds to the request.
ai_merge::FileConflict file_conflict(const json& c) {
  ai_merge::FileConflict out;
  if (!c.is_object()) return out;
  // Only a non-negative integer sets the id: 7 is taken, while -1, 2.5 and "7" leave the default.
  if (const auto id = c.find("id"); id != c.end() && id->is_number_integer()) {
    // The unsigned case goes first because an id above the signed range, such as
    // 18446744073709551615, would turn negative when read as int64 and be dropped.
    if (id->is_number_unsigned()) {
      out.id = id->get<std::uint64_t>();
    } else if (id->get<std::int64_t>() >= 0) {
      out.id = static_cast<std::uint64_t>(id->get<std::int64_t>());
    }
  }
  out.ours = text_member(c, "ours");
  out.theirs = text_member(c, "theirs");
  out.base = text_member(c, "base");
  // Either spelling of the key is accepted, chosen by presence and not by type: with
  // "context_before" null and "contextBefore" "x" the result is empty text.
  out.context_before =
      text_member(c, c.contains("context_before") ? "context_before" : "contextBefore");
  out.context_after =
      text_member(c, c.contains("context_after") ? "context_after" : "contextAfter");
  return out;
}

CommandResult ai_resolve_file(RepoPool& pool, const Args& args) {
  auto ctx = request_context(args);
  if (!ctx) return unexpected(std::move(ctx.error()));
  auto conflicts = args.required<json>("conflicts");
  if (!conflicts) return unexpected(std::move(conflicts.error()));
  // The list itself is checked strictly although its elements are not. An empty array passes and
  // goes on to resolve_file.
  if (!conflicts->is_array()) {
    return unexpected(args.refuse(
        "conflicts", "invalid type: " + describe_found(*conflicts) + ", expected a sequence"));
  }
  if (auto refused = read_branches_and_prior(args, *ctx)) return unexpected(std::move(*refused));
  ai_merge::FileRequest request;
  request.context = std::move(*ctx);
  for (const json& c : *conflicts) request.conflicts.push_back(file_conflict(c));
  const std::string repo = request.context.repo_path;
  return off_main_on_backend(
      pool, repo,
      [request = std::move(request)](const Backend& backend,
                                     const std::string&) -> Expected<json, CommandError> {
        auto answer = ai_merge::resolve_file(*backend, request);
        if (!answer) return unexpected(ai_failure(std::move(answer).error()));
        // Starts as an object so that an answer with no entries is sent as {} and not as null.
        json out = json::object();
        for (const auto& [id, r] : *answer) out[id] = resolution_json(r);
        return out;
      });
}

CommandResult prepare_conflict_file(RepoPool& pool, const Args& args) {
  KORVANE_ARG(repo, std::string, "repoPath");
  KORVANE_ARG(file, std::string, "file");
  return off_main_on_backend(
      pool, *repo,
      [file = std::move(*file)](const Backend& backend,
                                const std::string&) -> Expected<json, CommandError> {
        auto prepared = conflict_prepare::prepare_conflict_file(*backend, file);
        // A failure here comes from git, so it takes the git mapping and not ai_failure.
        if (!prepared) return unexpected(CommandError::from_git_error(prepared.error()));
        return raw_json(prepared_conflict_json(*prepared));
      });
}

}  // namespace

void register_conflict_prepare_commands(Registry& registry) {
  register_conflict_prepare_commands(registry, repo_pool());
}

void register_conflict_prepare_commands(Registry& registry, RepoPool& pool) {
  // The handlers run after this function has returned, so each keeps its own copy of the address;
  // the pool itself is not copied.
  RepoPool* p = &pool;
  registry.add_async("prepare_conflict_file",
                     [p](const Args& args) { return prepare_conflict_file(*p, args); });
  registry.add_async("ai_resolve_conflict",
                     [p](const Args& args) { return ai_resolve_conflict(*p, args); });
  registry.add_async("ai_resolve_file",
                     [p](const Args& args) { return ai_resolve_file(*p, args); });
}

}  // namespace korvane::app::commands

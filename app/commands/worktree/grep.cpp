/*
 * Searches a repository's files for a text and answers with the matching lines as JSON. The
 * handler first reads each argument and stops at the first bad one, then folds the optional ones
 * into a search query, keeping the query's own defaults where nothing was given. The query moves
 * into a piece of work that gets a backend from the repository pool, and the result or the git
 * error it yields becomes the answer.
 */
#include "app/commands/worktree/grep.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/base/text.hpp"
#include "core/git/git_backend.hpp"
#include "core/worktree/file_search.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Backend = RepoPool::Backend;
using Answer = Expected<json, CommandError>;

// Starts from an explicit array, so a match without context lines sends [] and not null.
json texts(const std::vector<std::string>& lines) {
  json out = json::array();
  for (const auto& line : lines) out.push_back(text::utf8_lossy(line));
  return out;
}

// The total is taken from the result, not from the length of the list: the list may be cut short
// by the cap, which `truncated` tells.
json to_json(const file_search::Result& result) {
  json matches = json::array();
  for (const auto& m : result.matches) {
    matches.push_back(json{{"contextAfter", texts(m.after)},
                           {"contextBefore", texts(m.before)},
                           {"file", text::utf8_lossy(m.file)},
                           {"line", m.line},
                           {"text", text::utf8_lossy(m.text)}});
  }
  return json{{"matches", std::move(matches)},
              {"totalMatches", result.total},
              {"truncated", result.truncated}};
}

// An empty text counts as absent.
std::optional<std::string> present(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

void register_grep_commands(Registry& registry) { register_grep_commands(registry, repo_pool()); }

void register_grep_commands(Registry& registry, RepoPool& pool) {
  // The handler outlives this call, so it keeps a copied pointer to the pool, not the parameter.
  RepoPool* const pp = &pool;
  registry.add_async("grep_files", [pp](const Args& args) -> CommandResult {
    KORVANE_ARG(repo, std::string, "repoPath");
    KORVANE_ARG(pattern, std::string, "pattern");
    auto case_sensitive = args.optional<bool>("caseSensitive");
    // Two layers: the outer one fails when the argument can't be read, the inner one is empty when
    // it was left out.
    if (!case_sensitive) return unexpected(case_sensitive.error());
    auto regex = args.optional<bool>("regex");
    if (!regex) return unexpected(regex.error());
    auto scope = args.optional<std::string>("scope");
    if (!scope) return unexpected(scope.error());
    auto glob = args.optional<std::string>("glob");
    if (!glob) return unexpected(glob.error());
    auto max_results = args.optional<std::uint32_t>("maxResults");
    if (!max_results) return unexpected(max_results.error());
    auto context_lines = args.optional<std::uint32_t>("contextLines");
    if (!context_lines) return unexpected(context_lines.error());

    file_search::Query query;
    query.pattern = std::move(*pattern);
    query.case_sensitive = case_sensitive->value_or(false);
    query.regex = regex->value_or(false);
    query.scope = present(std::move(*scope));
    query.glob = present(std::move(*glob));
    // An absent number leaves the query's default; a given 0 is passed on as 0.
    query.max_results = max_results->value_or(query.max_results);
    query.context_lines = context_lines->value_or(query.context_lines);
    // The work owns the query, so it holds no reference to the handler's locals.
    return off_main_on_backend(*pp, *repo,
                               [query = std::move(query)](const Backend& backend,
                                                          const std::string&) -> Answer {
                                 auto result = file_search::search(*backend, query);
                                 if (!result) {
                                   return unexpected(CommandError::from_git_error(result.error()));
                                 }
                                 return to_json(*result);
                               });
  });
}

}  // namespace korvane::app::commands

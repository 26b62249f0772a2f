/*
 * Checks a merged text sent by the page and answers the issues found, without needing a
 * repository. The handler reads the arguments, and the check itself runs as a job through
 * off_main_cmd.
 */
#include "app/commands/merge/merge_validate.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/dispatch/git_exec.hpp"
#include "core/merge/conflict_classify.hpp"
#include "core/merge/merge_validate.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;

json validation_answer(const std::string& content, const std::optional<std::string>& file) {
  // The file name serves only to pick the language; without one the language is empty and the
  // content is still validated.
  const auto language = file ? conflict_classify::detect_language(*file) : std::string_view();
  // An array from the start, so a text with no issues answers [] and not null.
  json out = json::array();
  for (const auto& issue : merge_validate::validate_content(content, language)) {
    json item = json::object();
    item["line"] = issue.line;
    item["message"] = issue.message;
    item["severity"] = merge_validate::severity_name(issue.severity);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

void register_merge_validate_commands(Registry& registry) {
  registry.add_async("validate_merge_content", [](const Args& args) -> CommandResult {
    KORVANE_ARG(content, std::string, "content");
    auto file = args.optional<std::string>("file");
    if (!file) return unexpected(file.error());
    // Both values are moved into the job, which therefore does not depend on args.
    return off_main_cmd([content = std::move(*content),
                         file = std::move(*file)]() -> Expected<json, CommandError> {
      return validation_answer(content, file);
    });
  });
}

}  // namespace korvane::app::commands

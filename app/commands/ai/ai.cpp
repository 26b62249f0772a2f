#include "app/commands/ai/ai.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "core/ai/commit_message.hpp"
#include "core/ai/token_usage.hpp"

namespace korvane::app::commands {

namespace {

using nlohmann::json;
using Work = Expected<json, CommandError>;

Work null_or_error(Expected<void, ServiceError> done) {
  if (!done) return unexpected(CommandError::from_service_error(std::move(done).error()));
  return json(nullptr);
}

// A JSON number of any kind; the shell refuses anything else before the command runs.
ArgResult<double> required_number(const Args& args, std::string_view key) {
  auto value = args.required<json>(key);
  if (!value) return unexpected(std::move(value.error()));
  if (!value->is_number()) {
    return unexpected(args.refuse(key, "invalid type: " + describe_found(*value) +
                                           ", expected f64"));
  }
  return value->get<double>();
}

CommandResult set_pricing_override_command(const Args& args) {
  auto model = args.required<std::string>("model");
  if (!model) return unexpected(std::move(model.error()));
  auto input = required_number(args, "input");
  if (!input) return unexpected(std::move(input.error()));
  auto output = required_number(args, "output");
  if (!output) return unexpected(std::move(output.error()));
  auto cache_write = required_number(args, "cacheWrite");
  if (!cache_write) return unexpected(std::move(cache_write.error()));
  auto cache_read = required_number(args, "cacheRead");
  if (!cache_read) return unexpected(std::move(cache_read.error()));
  return off_main_cmd([model = std::move(*model), i = *input, o = *output, w = *cache_write,
              r = *cache_read]() -> Work {
    return null_or_error(operations::set_pricing_override(model, i, o, w, r));
  });
}

}  // namespace

void register_ai_commands(Registry& registry) {
  registry.add_async("get_token_usage", [](const Args&) -> CommandResult {
    return off_main_cmd([]() -> Work { return json::parse(operations::get_token_usage()); });
  });
  registry.add_async("reset_token_usage", [](const Args&) -> CommandResult {
    return off_main_cmd([]() -> Work { return null_or_error(operations::reset_token_usage()); });
  });
  registry.add_async("get_pricing_overrides", [](const Args&) -> CommandResult {
    return off_main_cmd([]() -> Work { return json::parse(operations::get_pricing_overrides()); });
  });
  registry.add_async("set_pricing_override", &set_pricing_override_command);
  registry.add_async("delete_pricing_override", [](const Args& args) -> CommandResult {
    auto model = args.required<std::string>("model");
    if (!model) return unexpected(std::move(model.error()));
    return off_main_cmd([model = std::move(*model)]() -> Work {
      return null_or_error(operations::delete_pricing_override(model));
    });
  });
  // A failure is a command error with the service's code, so the page tells a bad key from
  // a network fault the way it does for every other command. The repository is looked for
  // first: in a folder without one, "No staged files" would send the user to stage some.
  registry.add_async("generate_commit_message", [](const Args& args) -> CommandResult {
    auto repo_path = args.required<std::string>("repoPath");
    if (!repo_path) return unexpected(std::move(repo_path.error()));
    return off_main_on_backend(
        repo_pool(), *repo_path, [](const RepoPool::Backend&, const std::string& repo) -> Work {
          auto message = operations::generate_commit_message(repo);
          if (!message) {
            return unexpected(CommandError::from_service_error(std::move(message).error()));
          }
          return json{{"message", std::move(*message)}};
        });
  });
}

}  // namespace korvane::app::commands

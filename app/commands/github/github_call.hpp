#pragma once
// How a GitHub command runs: its core operation on the network pool, a failure turned into
// the command's error by its kind (CommandError::from_service_error, the HTTP status kept in
// the details), a value shaped into the answer. Every GitHub command goes through here, so
// a failure reaches the page the same way whichever command met it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/args.hpp"
#include "app/commands/error.hpp"
#include "app/dispatch/git_exec.hpp"
#include "app/dispatch/registry.hpp"

namespace korvane::app::commands {

template <class Work, class Shape>
CommandResult run_github(Work work, Shape shape) {
  auto answer = off_main_cmd(
      [work = std::move(work), shape = std::move(shape)]() -> Expected<nlohmann::json, CommandError> {
        auto value = work();
        if (!value) return unexpected(CommandError::from_service_error(std::move(value).error()));
        if constexpr (std::is_void_v<typename decltype(value)::value_type>) {
          return shape();
        } else {
          return shape(std::move(*value));
        }
      });
  if (!answer) return unexpected(std::move(answer.error()));
  return std::move(*answer);
}

// The same for an operation that answers nothing: null when it succeeded.
template <class Work>
CommandResult run_github(Work work) {
  return run_github(std::move(work), []() { return nlohmann::json(nullptr); });
}

// An optional unsigned 8-bit argument (a page size): absent or null reads as nothing; a
// negative number or one above 255 is an invalid value, any other kind an invalid type.
ArgResult<std::optional<unsigned>> optional_u8(const Args& args, std::string_view key);

}  // namespace korvane::app::commands

/*
 * Reads an optional argument as a number from 0 to 255, with absent and null both giving an empty
 * optional.
 */
#include "app/commands/github/github_call.hpp"

#include <string>

namespace korvane::app::commands {

ArgResult<std::optional<unsigned>> optional_u8(const Args& args, std::string_view key) {
  auto value = args.optional<nlohmann::json>(key);
  if (!value) return unexpected(std::move(value.error()));
  if (!*value || (*value)->is_null()) return std::optional<unsigned>();
  const nlohmann::json& v = **value;
  if (!v.is_number_integer()) {
    return unexpected(args.refuse(key, "invalid type: " + describe_found(v) + ", expected u8"));
  }
  // The stored sign decides which type is read: 255 passes, 256 and -1 are refused. A float such
  // as 5.0 already failed the integer check.
  if (v.is_number_unsigned() ? v.get<std::uint64_t>() > 255 : v.get<std::int64_t>() < 0 ||
                                                                  v.get<std::int64_t>() > 255) {
    return unexpected(args.refuse(key, "invalid value: " + describe_found(v) + ", expected u8"));
  }
  return std::optional<unsigned>(v.get<unsigned>());
}

}  // namespace korvane::app::commands

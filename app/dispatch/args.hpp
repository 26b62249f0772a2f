#pragma once
// Reading a command's arguments from the JSON object of an invocation. Every refusal is
// answered like any other failure, as a CommandError {code: "INTERNAL", message}, whose
// message is "invalid args `{key}` for command `{command}`: {reason}", with one of these
// reasons:
//
//   key missing            "command {command} missing required key {key}"
//   raw byte payload       "command {command} expected a value for key {key} but the IPC call
//                          used a bytes payload"
//   wrong JSON type        "invalid type: {found}, expected {expected}"
//   right type, bad value  "invalid value: {found}, expected {expected}"
//   payload nested too deep "JSON nested deeper than 512 levels" (for every key read; the
//                          payload is not parsed, so nothing that deep is ever copied)
//
// {found} names the value the way a JSON deserializer does:
//   null -> null              true -> boolean `true`      -1 -> integer `-1`
//   1.5 -> floating point `1.5`                          "x" -> string "x" (JSON-escaped)
//   {...} -> map              [...] -> sequence           binary -> byte array
//
// {expected} per type read:
//   std::string -> a string          bool -> a boolean
//   std::int64_t -> i64              std::uint32_t -> u32          std::uint64_t -> u64
//   std::vector<std::string> -> a sequence (an element of another type: "invalid type:
//                               {found}, expected a string")
//   nlohmann::json -> any value, null included; only a missing key is refused
//
// A negative number for an unsigned type, or a number too large for the type, is "invalid
// value"; a floating-point number for an integer type is "invalid type". A required key
// whose value is null is "invalid type: null, expected {expected}"; an optional key that is
// missing or null reads as absent. Keys a command does not read are ignored. A payload that
// is not a JSON object reads as an object without keys.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"

namespace korvane::app {

// A refused argument; `text` is the whole message of the answer.
struct ArgRefusal {
  std::string text;
};

template <class T>
using ArgResult = Expected<T, ArgRefusal>;

class Args {
 public:
  // `payload_json` absent: the call carried a raw byte payload. Parses the text here, so
  // construct it on the thread that runs the command, never on the main thread.
  Args(std::string command, std::string window, const std::optional<std::string>& payload_json);
  // From an already parsed object (tests, browser mode).
  Args(std::string command, std::string window, const nlohmann::json& object);
  ~Args();
  Args(Args&&) noexcept;
  Args& operator=(Args&&) noexcept;

  const std::string& command() const noexcept { return command_; }
  // Label of the calling window ("main", "merge-editor", ...).
  const std::string& window() const noexcept { return window_; }

  // Supported T: std::string, bool, std::int64_t, std::uint32_t, std::uint64_t,
  // std::vector<std::string>, nlohmann::json (the raw value).
  template <class T>
  ArgResult<T> required(std::string_view key) const;
  template <class T>
  ArgResult<std::optional<T>> optional(std::string_view key) const;

  // The refusal for `reason` at `key`, in the full form above.
  ArgRefusal refuse(std::string_view key, std::string_view reason) const;

 private:
  std::string command_;
  std::string window_;
  // Null when the payload was bytes.
  std::unique_ptr<nlohmann::json> object_;
  // Why the payload was not read at all (too deep); every key read is refused with it.
  std::string payload_fault_;
};

// The {found} wording of the table above for one value.
std::string describe_found(const nlohmann::json& value);

#define KORVANE_ARGS_EXTERN(T)                                                             \
  extern template ArgResult<T> Args::required<T>(std::string_view) const;                  \
  extern template ArgResult<std::optional<T>> Args::optional<T>(std::string_view) const;
KORVANE_ARGS_EXTERN(std::string)
KORVANE_ARGS_EXTERN(bool)
KORVANE_ARGS_EXTERN(std::int64_t)
KORVANE_ARGS_EXTERN(std::uint32_t)
KORVANE_ARGS_EXTERN(std::uint64_t)
KORVANE_ARGS_EXTERN(std::vector<std::string>)
KORVANE_ARGS_EXTERN(nlohmann::json)
#undef KORVANE_ARGS_EXTERN

}  // namespace korvane::app

// In a command handler whose arguments are `args`: reads `key` as T into `var`, or returns
// the refusal from the handler. Arguments are read in the order the command lists them, so
// the first refusal answers.
#define KORVANE_ARG(var, T, key)    \
  auto var = args.required<T>(key); \
  if (!var) return unexpected(var.error())


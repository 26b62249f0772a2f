/*
 * Reads typed arguments out of a command's JSON payload and words the refusal when one does not
 * fit. The constructor settles what the payload is: bytes (no object), too deeply nested (a fault
 * text), or an object, which is empty when the payload was something else. The readers required
 * and optional test these states in a fixed order, look up the key, and leave the type check to a
 * Reader specialization. That either returns the value or fills in a reason, which refuse wraps
 * into the full message.
 */
#include "app/dispatch/args.hpp"

#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/json_input.hpp"

namespace korvane::app {

namespace {

using nlohmann::json;

// Compact output without ASCII escaping. The replace handler substitutes invalid UTF-8, where the
// default handler would throw while a refusal is being worded.
std::string dump_safe(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string invalid_type(const json& found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += describe_found(found);
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(const json& found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += describe_found(found);
  out += ", expected ";
  out += expected;
  return out;
}

// How one type is read from a present, non-null value. On failure `reason` is set.
template <class T>
struct Reader;

// Types are matched strictly, without conversion: the number 5 is refused here, not turned into
// "5".
template <>
struct Reader<std::string> {
  static constexpr std::string_view expected = "a string";
  static std::optional<std::string> read(const json& v, std::string& reason) {
    if (v.is_string()) return v.get<std::string>();
    reason = invalid_type(v, expected);
    return std::nullopt;
  }
};

template <>
struct Reader<bool> {
  static constexpr std::string_view expected = "a boolean";
  static std::optional<bool> read(const json& v, std::string& reason) {
    if (v.is_boolean()) return v.get<bool>();
    reason = invalid_type(v, expected);
    return std::nullopt;
  }
};

// Shared by the integer readers. An integer outside the range of Int is an invalid value, while
// anything that is not stored as an integer, 1.0 included, is an invalid type.
template <class Int>
std::optional<Int> read_integer(const json& v, std::string_view expected, std::string& reason) {
  // Must come before the is_number_integer test, which is true for unsigned numbers as well. For
  // u32, 4294967295 passes and 4294967296 is refused.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(n);
    reason = invalid_value(v, expected);
    return std::nullopt;
  }
  // Negative numbers arrive here, and so do non-negative ones stored as signed, as in a json
  // object built from C++ ints.
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if constexpr (std::is_signed_v<Int>) {
      if (n >= static_cast<std::int64_t>(std::numeric_limits<Int>::min()) &&
          n <= static_cast<std::int64_t>(std::numeric_limits<Int>::max()))
        return static_cast<Int>(n);
    } else {
      // The sign is tested before the cast: -1 would turn into 18446744073709551615 and pass as a
      // u64.
      if (n >= 0 && static_cast<std::uint64_t>(n) <= std::numeric_limits<Int>::max())
        return static_cast<Int>(n);
    }
    reason = invalid_value(v, expected);
    return std::nullopt;
  }
  reason = invalid_type(v, expected);
  return std::nullopt;
}

template <>
struct Reader<std::int64_t> {
  static constexpr std::string_view expected = "i64";
  static std::optional<std::int64_t> read(const json& v, std::string& reason) {
    return read_integer<std::int64_t>(v, expected, reason);
  }
};

template <>
struct Reader<std::uint32_t> {
  static constexpr std::string_view expected = "u32";
  static std::optional<std::uint32_t> read(const json& v, std::string& reason) {
    return read_integer<std::uint32_t>(v, expected, reason);
  }
};

template <>
struct Reader<std::uint64_t> {
  static constexpr std::string_view expected = "u64";
  static std::optional<std::uint64_t> read(const json& v, std::string& reason) {
    return read_integer<std::uint64_t>(v, expected, reason);
  }
};

template <>
struct Reader<std::vector<std::string>> {
  static constexpr std::string_view expected = "a sequence";
  static std::optional<std::vector<std::string>> read(const json& v, std::string& reason) {
    if (!v.is_array()) {
      reason = invalid_type(v, expected);
      return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(v.size());
    for (const auto& element : v) {
      // One bad element refuses the whole list, and the message names the element: ["a", 3] gives
      // "invalid type: integer `3`, expected a string". An empty array is accepted as an empty
      // list.
      if (!element.is_string()) {
        reason = invalid_type(element, Reader<std::string>::expected);
        return std::nullopt;
      }
      out.push_back(element.get<std::string>());
    }
    return out;
  }
};

// Accepts whatever is there and copies it. It has no expected text, which is why required must
// skip its null check for this type.
template <>
struct Reader<json> {
  static std::optional<json> read(const json& v, std::string&) { return v; }
};

// Whatever does not come back as an object, such as an array, becomes an empty one, so a later
// read reports a missing key and not a parse error.
json parse_object(const std::string& text) {
  json parsed = json_input::parse_or_discarded(text);
  if (!parsed.is_object()) return json::object();
  return parsed;
}

}  // namespace

std::string describe_found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + dump_safe(value) + "`";
    case json::value_t::number_float:
      return "floating point `" + dump_safe(value) + "`";
    case json::value_t::string:
      // The dump already brings its own quotes and escapes, so none are added.
      return "string " + dump_safe(value);
    case json::value_t::object:
      return "map";
    case json::value_t::array:
      return "sequence";
    case json::value_t::binary:
      return "byte array";
    // A discarded value leaves the switch and is named by the fallback below.
    case json::value_t::discarded:
      break;
  }
  return "unit";
}

Args::Args(std::string command, std::string window, const std::optional<std::string>& payload_json)
    : command_(std::move(command)), window_(std::move(window)) {
  // Leaving object_ null is what marks a bytes payload; the readers test for it.
  if (!payload_json) return;
  // The depth is checked on the raw text before parsing. The fault must be set first, because the
  // next statement chooses between parsing and an empty object by it.
  if (json_input::nested_deeper_than(*payload_json)) payload_fault_ = json_input::too_deep_message();
  object_ = std::make_unique<json>(payload_fault_.empty() ? parse_object(*payload_json)
                                                          : json::object());
}

// Copies the object and makes no depth check, so payload_fault_ stays empty.
Args::Args(std::string command, std::string window, const json& object)
    : command_(std::move(command)),
      window_(std::move(window)),
      object_(std::make_unique<json>(object.is_object() ? object : json::object())) {}

// Defaulted here because the header only forward-declares json, and unique_ptr needs the complete
// type to delete it.
Args::~Args() = default;
Args::Args(Args&&) noexcept = default;
Args& Args::operator=(Args&&) noexcept = default;

// Key "path" of command "open" with reason "x" gives "invalid args `path` for command `open`: x".
ArgRefusal Args::refuse(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += reason;
  return ArgRefusal{std::move(text)};
}

template <class T>
ArgResult<T> Args::required(std::string_view key) const {
  // Tested before the lookup: object_ is empty in this case, so the key would otherwise be
  // reported as missing.
  if (!payload_fault_.empty()) return unexpected(refuse(key, payload_fault_));
  if (!object_) {
    return unexpected(refuse(key, "command " + command_ + " expected a value for key " +
                                      std::string(key) + " but the IPC call used a bytes payload"));
  }
  const auto it = object_->find(key);
  if (it == object_->end()) {
    return unexpected(
        refuse(key, "command " + command_ + " missing required key " + std::string(key)));
  }
  std::string reason;
  if constexpr (!std::is_same_v<T, json>) {
    // Null gets its refusal here, before the Reader runs. A json argument skips this, so null is a
    // valid value for it.
    if (it->is_null()) return unexpected(refuse(key, invalid_type(*it, Reader<T>::expected)));
  }
  auto value = Reader<T>::read(*it, reason);
  if (!value) return unexpected(refuse(key, reason));
  return std::move(*value);
}

// Two layers of result: an error means refused, an empty optional means not given. A value of the
// wrong type is still refused, not treated as absent.
template <class T>
ArgResult<std::optional<T>> Args::optional(std::string_view key) const {
  if (!payload_fault_.empty()) return unexpected(refuse(key, payload_fault_));
  if (!object_) {
    return unexpected(refuse(key, "command " + command_ + " expected a value for key " +
                                      std::string(key) + " but the IPC call used a bytes payload"));
  }
  const auto it = object_->find(key);
  // This holds for json too, so an explicit null cannot be told from a missing key here, unlike in
  // required.
  if (it == object_->end() || it->is_null()) return std::optional<T>{};
  std::string reason;
  auto value = Reader<T>::read(*it, reason);
  if (!value) return unexpected(refuse(key, reason));
  return std::optional<T>(std::move(*value));
}

// The member templates are defined in this file, so other files link against these instantiations.
// A new type needs a Reader above, a line here and the matching extern line in the header.
#define KORVANE_ARGS_INSTANTIATE(T)                                        \
  template ArgResult<T> Args::required<T>(std::string_view) const;         \
  template ArgResult<std::optional<T>> Args::optional<T>(std::string_view) const;
KORVANE_ARGS_INSTANTIATE(std::string)
KORVANE_ARGS_INSTANTIATE(bool)
KORVANE_ARGS_INSTANTIATE(std::int64_t)
KORVANE_ARGS_INSTANTIATE(std::uint32_t)
KORVANE_ARGS_INSTANTIATE(std::uint64_t)
KORVANE_ARGS_INSTANTIATE(std::vector<std::string>)
KORVANE_ARGS_INSTANTIATE(nlohmann::json)
#undef KORVANE_ARGS_INSTANTIATE

}  // namespace korvane::app

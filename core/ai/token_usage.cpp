/*
 * Maintains two JSON files in the user's home: token counters nested by model and then feature,
 * and price records keyed by model. A recorded count or a price change takes the file's lock,
 * loads the content with read_content, edits the value in memory and writes everything back with
 * replace_file. The lock must be held from before the read until after the write, or a change made
 * in between would be overwritten. The getters go through read_text instead, which hands back the
 * stored text without rebuilding it.
 */
#include "core/ai/token_usage.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/atomic_file.hpp"
#include "core/base/json_input.hpp"
#include "core/base/text.hpp"

namespace korvane::operations {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kNoHome = "Could not determine home directory";

std::optional<fs::path> data_file(const char* name) {
  // HOME is read on each call and nothing is cached, so a changed HOME takes effect at the next
  // call.
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || !text::is_valid_utf8(home)) return std::nullopt;
  return fs::path(home) / ".korvane" / name;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Missing means there is nothing to preserve, Json means the text parsed, whatever its type, and
// Unusable means that something is there which could not be read or parsed and should be moved
// aside before a write.
enum class Found { Missing, Json, Unusable };

// Unless found is Json, value is an empty object, so callers can add keys to it directly; for Json
// they must check the type first.
struct Content {
  Found found = Found::Missing;
  json value = json::object();
};

Content read_content(const fs::path& file) {
  auto body = fs_atomic::read_file(file);
  if (!body) {
    // ENOTDIR means a parent in the path is not a directory, so the file cannot exist. Other
    // errors, such as a denied read, may hide real content and count as Unusable.
    const bool missing = body.error() == ENOENT || body.error() == ENOTDIR;
    return {missing ? Found::Missing : Found::Unusable, json::object()};
  }
  // An empty file holds nothing worth keeping; it reads as empty like any invalid text.
  if (body->empty()) return {Found::Missing, json::object()};
  json parsed = json_input::parse_or_discarded(*body);
  // Bad text is signalled by a discarded value, which must not reach the callers as content.
  if (parsed.is_discarded()) return {Found::Unusable, json::object()};
  return {Found::Json, std::move(parsed)};
}

// Moves an unreadable file aside so replacing it never destroys what was in it.
void keep_unusable(const fs::path& file) { (void)fs_atomic::keep_aside(file); }

// Replaces `file` with `body`: a temporary file beside it, synced, then renamed over it.
// Error: the errno.
Expected<void, int> replace_file(const fs::path& file, std::string_view body) {
  if (auto written = fs_atomic::replace_file(file, body, 0644); !written) {
    return unexpected(int{written.error()});
  }
  return {};
}

// A failed file operation under `context`, its kind decided by the errno.
ServiceError file_failure(std::string_view context, int err) {
  return ServiceError::file(err, std::string(context) + ": " + errno_text(err));
}

constexpr std::string_view kResetFailed = "Failed to reset token usage";
constexpr std::string_view kPricingFailed = "Failed to write pricing overrides";

void create_parent(const fs::path& file) {
  std::error_code ignored;
  // The error can be dropped because a directory that could not be made causes the later write to
  // fail.
  fs::create_directories(file.parent_path(), ignored);
}

// A missing, negative, fractional or non-numeric counter counts as 0, so a hand-edited "requests":
// -3 starts again from zero.
std::uint64_t counter_value(const json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return 0;
}

void add_to(json& record, const char* key, std::uint64_t amount) {
  const std::uint64_t present = counter_value(record, key);
  // Comparing with the remaining room avoids wrapping round: at 5 below the maximum, adding 10
  // exceeds the room of 5 and the counter stays at the maximum.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - present;
  record[key] = amount > room ? std::numeric_limits<std::uint64_t>::max() : present + amount;
}

// Two-space indent, keys in the map's (alphabetical) order, no final line feed.
std::string pretty(const json& value) {
  // The replace handler puts a replacement character where a string holds invalid UTF-8; the
  // default handler would throw, for instance on a bad model name.
  return value.dump(2, ' ', false, json::error_handler_t::replace);
}

std::string read_text(const std::optional<fs::path>& file) {
  if (!file) return "{}";
  auto body = fs_atomic::read_file(*file);
  // An empty file is not valid JSON either, so it also reads as "{}".
  if (!body || !json_input::accept(*body)) return "{}";
  return std::move(*body);
}

}  // namespace

std::optional<fs::path> token_usage_path() { return data_file("token-usage.json"); }
std::optional<fs::path> pricing_path() { return data_file("pricing.json"); }

void record_token_usage(std::string_view model, std::string_view feature, std::uint64_t input,
                        std::uint64_t output, std::uint64_t cache_creation,
                        std::uint64_t cache_read) {
  const auto file = token_usage_path();
  if (!file) return;
  create_parent(*file);
  std::lock_guard lock(fs_atomic::StateFileLock::of(*file));

  Content content = read_content(*file);
  // A usage file that is not an object cannot take a record; keep it aside and restart
  // rather than silently dropping every future count.
  if (content.found == Found::Unusable ||
      (content.found == Found::Json && !content.value.is_object())) {
    keep_unusable(*file);
    // Needed for valid JSON of another type, such as an array; in the Unusable case the value is
    // already an empty object.
    content.value = json::object();
  }
  json& root = content.value;
  // Indexing an object with an unknown key inserts null, which is how a new model is recognised.
  // The root must be an object by now, since indexing another type by name throws.
  json& by_model = root[std::string(model)];
  if (by_model.is_null()) by_model = json::object();
  if (by_model.is_object()) {
    json& record = by_model[std::string(feature)];
    if (record.is_null()) {
      // All five counters are created together, so a new record is complete even when some amounts
      // are zero.
      record = {{"cacheCreationTokens", 0u},
                {"cacheReadTokens", 0u},
                {"inputTokens", 0u},
                {"outputTokens", 0u},
                {"requests", 0u}};
    }
    // A stored value of another type cannot take named counters and is written back as it was.
    if (record.is_object()) {
      add_to(record, "inputTokens", input);
      add_to(record, "outputTokens", output);
      add_to(record, "cacheCreationTokens", cache_creation);
      add_to(record, "cacheReadTokens", cache_read);
      add_to(record, "requests", 1);
    }
  }
  (void)replace_file(*file, pretty(root));
}

std::string get_token_usage() { return read_text(token_usage_path()); }

Expected<void, ServiceError> reset_token_usage() {
  const auto file = token_usage_path();
  if (!file) return unexpected(ServiceError(kNoHome));
  // Needed although nothing is read here: a recording already under way could otherwise write the
  // old counts back after the reset.
  std::lock_guard lock(fs_atomic::StateFileLock::of(*file));
  auto written = replace_file(*file, "{}");
  if (!written) return unexpected(file_failure(kResetFailed, written.error()));
  return {};
}

std::string get_pricing_overrides() { return read_text(pricing_path()); }

Expected<void, ServiceError> set_pricing_override(std::string_view model, double input,
                                                  double output, double cache_write,
                                                  double cache_read) {
  const auto file = pricing_path();
  if (!file) return unexpected(ServiceError(kNoHome));
  create_parent(*file);
  std::lock_guard lock(fs_atomic::StateFileLock::of(*file));

  Content content = read_content(*file);
  // Refused before anything is moved or written, whereas record_token_usage sets such a file aside
  // and starts again.
  if (content.found == Found::Json && !content.value.is_object()) {
    return unexpected(ServiceError::parse("Invalid pricing file"));
  }
  if (content.found == Found::Unusable) keep_unusable(*file);
  // Every inner pair begins with a string, so nlohmann builds an object from this list and not an
  // array. Assigning it drops any other fields the old record had.
  content.value[std::string(model)] = {
      {"cacheRead", cache_read}, {"cacheWrite", cache_write}, {"input", input}, {"output", output}};
  auto written = replace_file(*file, pretty(content.value));
  if (!written) return unexpected(file_failure(kPricingFailed, written.error()));
  return {};
}

Expected<void, ServiceError> delete_pricing_override(std::string_view model) {
  const auto file = pricing_path();
  if (!file) return unexpected(ServiceError(kNoHome));
  std::lock_guard lock(fs_atomic::StateFileLock::of(*file));

  Content content = read_content(*file);
  if (content.found == Found::Unusable) keep_unusable(*file);
  // Erasing a model that has no record does nothing, but erasing by key on a non-object throws,
  // hence the check. After an unusable file the value is an empty object, so "{}" is written.
  if (content.value.is_object()) content.value.erase(std::string(model));
  auto written = replace_file(*file, pretty(content.value));
  if (!written) return unexpected(file_failure(kPricingFailed, written.error()));
  return {};
}

}  // namespace korvane::operations

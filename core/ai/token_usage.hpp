#pragma once
// Per-user token counts of the AI requests and the user's price overrides, kept in
// ~/.korvane/token-usage.json and ~/.korvane/pricing.json (HOME decides; without a usable
// HOME there is no location).
//
// Every change is a read-change-write of the whole file under the file's StateFileLock
// (core/base/atomic_file: this process's threads and every other process of the user),
// written to a temporary file, synced and renamed over the old one, so a crash leaves either
// the old or the new file and two recordings never lose each other. A file that cannot be read as JSON is
// kept beside it as `<name>.corrupt-<unix time>` before it is replaced. Readers take no lock:
// the rename makes every file they see complete.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::operations {

// ~/.korvane/token-usage.json and ~/.korvane/pricing.json; absent when HOME is unset, empty
// or not valid UTF-8.
std::optional<std::filesystem::path> token_usage_path();
std::optional<std::filesystem::path> pricing_path();

// Adds one answer's counts under the model and the feature ("commit", "pr", "test",
// "release", "merge-conflict", "merge-file"). Best effort: it never reports a failure, so an
// AI answer is never lost to a usage file it cannot write.
void record_token_usage(std::string_view model, std::string_view feature, std::uint64_t input,
                        std::uint64_t output, std::uint64_t cache_creation,
                        std::uint64_t cache_read);

// The file's text when it holds JSON, whatever its type, exactly as stored; "{}" when there
// is no file or it is not JSON. The page is handed that value unchanged.
std::string get_token_usage();
// Replaces the usage file with "{}". Fails with "Could not determine home directory" (Other)
// or "Failed to reset token usage: {}" (ServiceError::file of the system's error); the
// directory is not created.
Expected<void, ServiceError> reset_token_usage();

// As get_token_usage, for the price overrides.
std::string get_pricing_overrides();
// Replaces the model's whole price record. Fails with "Could not determine home directory",
// "Invalid pricing file" (Parse: valid JSON that is not an object; the file is left alone)
// or "Failed to write pricing overrides: {}" (ServiceError::file).
Expected<void, ServiceError> set_pricing_override(std::string_view model, double input,
                                                 double output, double cache_write,
                                                 double cache_read);
// Removes the model's record when present; always rewrites the file (a non-object value is
// written back as it is). The directory is not created.
Expected<void, ServiceError> delete_pricing_override(std::string_view model);

}  // namespace korvane::operations

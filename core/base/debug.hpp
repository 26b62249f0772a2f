#pragma once
// The debug log: breadcrumbs (always written) and detail lines (only while enabled),
// appended one line at a time to ~/.korvane/log/korvane.log (or korvane-dev.log).

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::debug {

using Fields = std::vector<std::pair<std::string, std::string>>;

void breadcrumb(std::string_view category, std::string_view message);
void debug_log(std::string_view category, std::string_view message, const Fields& fields = {});

// Error: a file failure with the I/O error's text. Line feeds and carriage returns inside
// `line` are written as "\n" and "\r": one call appends exactly one line.
Expected<void, ServiceError> append_line(std::string_view line);
Expected<void, ServiceError> append_line_to(std::string_view line, bool developer_file);

void set_enabled(bool on);
bool enabled();
void set_dev(bool developer_file);
bool dev();

std::string iso_timestamp();
// Exposed for tests: the timestamp of a point given in milliseconds since the epoch.
std::string iso_timestamp_at(long long unix_millis);

std::filesystem::path log_dir();
std::filesystem::path log_file_path(bool developer_file);
Expected<void, ServiceError> clear_log(bool developer_file);

// The field part of a detail line, {"key":"value",...}, with quotes, backslashes, line
// feeds and carriage returns escaped in keys and values. Exposed for tests.
std::string format_fields(const Fields& fields);

}  // namespace korvane::debug

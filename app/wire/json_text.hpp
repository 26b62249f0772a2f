#pragma once
// Answers written as JSON text directly (a log page, a changes list): building tens of
// thousands of small JSON values costs more than the git work behind them.

#include <string>
#include <string_view>

namespace korvane::app {

// Appends `text` as a JSON string, escaped as nlohmann writes it. Text that is not UTF-8
// (ref names and paths are raw bytes) is made so first, since a JSON text cannot carry it.
void append_json_string(std::string& out, std::string_view text);

}  // namespace korvane::app

#pragma once
// git's output as text for the readers that were written against decoded output: a run's
// bytes unchanged when they are UTF-8, else with each invalid sequence replaced.

#include <string>
#include <utility>

#include "core/base/text.hpp"

namespace korvane::git {

inline std::string as_text(std::string bytes) {
  return text::is_valid_utf8(bytes) ? std::move(bytes) : text::utf8_lossy(bytes);
}

}  // namespace korvane::git

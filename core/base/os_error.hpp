#pragma once
// The text of an errno value, as every message of this program shows it.

#include <string>

namespace korvane {

// "{strerror} (os error {n})".
std::string os_error_text(int err);

}  // namespace korvane

#include "core/base/os_error.hpp"

#include <cstring>

namespace korvane {

std::string os_error_text(int err) {
  char buf[256];
  const char* msg = strerror_r(err, buf, sizeof buf);  // GNU variant returns the text
  return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

}  // namespace korvane

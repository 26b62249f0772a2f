#pragma once
// The stable random identifier of this installation, kept in `.korvane/.install-id` under
// the home directory and made on first use.

#include <filesystem>
#include <string>

#include "core/base/result.hpp"
#include "core/base/service_error.hpp"

namespace korvane::install_id {

// The identifier stored under `home` (its content trimmed, whatever it is), or a new
// version-4 UUID stored there when the file is missing, unreadable or blank. Callers in
// this process, and other processes sharing the home directory, all answer the one
// identifier that ends up stored. Errors: "Failed to create .korvane dir: {}" and "Failed
// to write install ID: {}" with the system's text, as ServiceError::file of its errno.
Expected<std::string, ServiceError> get(const std::filesystem::path& home);

// HOME, or "/tmp" when it is unset.
std::filesystem::path home();

// A random version-4 UUID, lower-case and hyphenated (36 characters).
std::string new_uuid();

}  // namespace korvane::install_id

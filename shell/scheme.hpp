#pragma once
// The custom scheme the desktop windows load the embedded web UI from. Pages live at
// korvane://app/<path>: a secure, CORS-enabled origin of its own, so ES modules import each
// other and crypto.randomUUID exists, while nothing on the network shares the origin. Every
// HTML page carries the content security policy as a response header.

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace korvane::shell {

inline constexpr std::string_view kAppScheme = "korvane";
inline constexpr std::string_view kAppOrigin = "korvane://app";  // no trailing slash

// Registers the scheme on `context` and marks it secure and CORS-enabled there.
void register_app_scheme(WebKitWebContext* context);

// True for "korvane://app/..." (any path, query or fragment) and nothing else.
bool is_app_uri(std::string_view uri);

// korvane://app/local-file?path=<URL-encoded absolute path> serves an image file of an open
// repository (app/services/local_file.hpp) and answers 404 for anything else. The decoded `path` of
// such an address; absent for another address, or without exactly one `path`.
std::optional<std::string> local_file_path(std::string_view uri);

}  // namespace korvane::shell

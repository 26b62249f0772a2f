#include "shell/scheme.hpp"

#include <webkit2/webkit2.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/services/local_file.hpp"
#include "app/dispatch/repo_pool.hpp"
#include "app/dispatch/runtime.hpp"
#include "core/base/debug.hpp"
#include "shell/assets.hpp"
#include "shell/desktop.hpp"

namespace korvane::shell {
namespace {

constexpr std::string_view kLocalFilePath = "/local-file";

void finish_not_found(WebKitURISchemeRequest* request) {
  static constexpr char kText[] = "Not found";
  GInputStream* stream = g_memory_input_stream_new_from_data(kText, sizeof kText - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kText - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Answers 200 with `body`. Nothing is cached: the pages change with every build of the
// program, and an image with every change of its file.
void finish_ok(WebKitURISchemeRequest* request, std::string body, std::string_view content_type,
               const std::string* content_security_policy) {
  // The bytes move into a GBytes that the stream owns until WebKit has read it.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), +[](gpointer p) { delete static_cast<std::string*>(p); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The header map replaces the response's own, and WebKit checks a stylesheet against
  // "nosniff" by this header: without it every stylesheet is refused as untyped.
  soup_message_headers_set_content_type(headers, type.c_str(), nullptr);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The check reads the file and may run git: it runs on the blocking pool, and the request
// is finished back on the main thread, where WebKit wants it.
void serve_local_file(WebKitURISchemeRequest* request, std::string path) {
  g_object_ref(request);
  app::Runtime::instance().spawn_blocking([request, path = std::move(path)] {
    auto image = std::make_shared<std::optional<app::LocalImage>>();
    try {
      *image = app::read_local_image(path, app::repo_pool());
    } catch (const std::exception& e) {
      debug::debug_log("scheme", "local file not served", {{"error", e.what()}});
    }
    post_to_main([request, image] {
      if (*image) {
        finish_ok(request, std::move((*image)->body), (*image)->content_type, nullptr);
      } else {
        finish_not_found(request);
      }
      g_object_unref(request);
    });
  });
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_uri(uri)) return finish_not_found(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && path == kLocalFilePath) {
    auto file = local_file_path(uri);
    if (!file) return finish_not_found(request);
    return serve_local_file(request, std::move(*file));
  }
  auto asset = embedded_assets().serve(path && *path ? path : "/");
  if (!asset) return finish_not_found(request);
  const std::string* policy =
      asset->content_security_policy ? &*asset->content_security_policy : nullptr;
  finish_ok(request, std::move(asset->body), asset->content_type, policy);
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

std::optional<std::string> local_file_path(std::string_view uri) {
  if (!is_app_uri(uri)) return std::nullopt;
  const std::string text(uri);
  // The query stays encoded here, so an encoded "&" or "=" inside the path cannot split it;
  // the parameters are decoded one by one below.
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  if (!parsed) return std::nullopt;
  std::optional<std::string> found;
  int count = 0;
  const char* query = g_uri_get_query(parsed);
  if (g_strcmp0(g_uri_get_path(parsed), std::string(kLocalFilePath).c_str()) == 0 && query) {
    GUriParamsIter iter;
    g_uri_params_iter_init(&iter, query, -1, "&", G_URI_PARAMS_NONE);
    gchar* name = nullptr;
    gchar* value = nullptr;
    GError* error = nullptr;
    while (g_uri_params_iter_next(&iter, &name, &value, &error)) {
      if (std::strcmp(name, "path") == 0) {
        ++count;
        found = value;
      }
      g_free(name);
      g_free(value);
      name = value = nullptr;
    }
    if (error) {  // a bad %-escape: the address names nothing
      g_error_free(error);
      count = 0;
    }
  }
  g_uri_unref(parsed);
  if (count != 1) return std::nullopt;
  return found;
}

void register_app_scheme(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace korvane::shell

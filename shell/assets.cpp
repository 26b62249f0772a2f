/*
 * Answers page requests from compressed files held in memory. serve turns a request path into
 * candidate keys, looks each up through the index built by the constructor, decompresses the hit
 * and labels it with a content type and, for HTML, a policy carrying the script hashes. Nothing
 * decompressed is cached, so every request gets a body of its own.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <vector>

#include "shell/app_config.hpp"

namespace korvane::shell {

AssetTable::AssetTable(std::span<const AssetEntry> entries,
                       std::span<const std::string_view> script_hashes)
    : entries_(entries), script_hashes_(script_hashes) {
  by_key_.reserve(entries.size());
  // The index stores views of the keys and pointers into the caller's array, not copies. emplace
  // leaves an existing key alone, so the first of two entries with the same key wins.
  for (const AssetEntry& e : entries) by_key_.emplace(e.key, &e);
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  const auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

std::optional<std::string> decompress(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  std::size_t decoded = entry.size;
  // BrotliDecoderDecompress refuses a stream that needs more room than `size`, and reports
  // how much it wrote, so a short stream is caught too.
  const BrotliDecoderResult r = BrotliDecoderDecompress(
      entry.brotli_size, entry.brotli, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  // `decoded` goes in as the room available and comes back as the bytes written. Data that
  // declares 100 bytes but yields 90 decodes successfully, and only the second test rejects it.
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view key) noexcept {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr std::array<Type, 5> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},  // module scripts are refused under any other type
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
  }};
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  const std::string_view ext = key.substr(dot);
  for (const Type& t : kTypes) {
    if (t.extension == ext) return t.type;
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  // Without a query or fragment find_first_of gives npos, and substr then keeps the whole path.
  const std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  // The order is the precedence: an exact key beats the fallbacks. "/" matches only through the
  // last one when the table holds just "/index.html".
  const std::string candidates[] = {
      std::string(path),
      std::string(path) + ".html",
      std::string(path) + "/index.html",
      "/index.html",
  };
  for (const std::string& key : candidates) {
    const AssetEntry* entry = find(key);
    if (entry == nullptr) continue;
    std::optional<std::string> body = decompress(*entry);
    if (!body) continue;  // unreadable data counts as a missing key
    // Type and policy follow the key that answered, not the path asked for, so a missing script
    // that falls back to "/index.html" is sent as HTML with a policy.
    ServedAsset served{.key = key,
                       .body = std::move(*body),
                       .content_type = content_type_for(key),
                       .content_security_policy = std::nullopt};
    if (served.content_type == "text/html") served.content_security_policy = page_policy();
    return served;
  }
  return std::nullopt;
}

std::string AssetTable::page_policy(std::span<const std::string> extra_script_sources) const {
  // Copied into strings because the policy builder takes a span of std::string.
  std::vector<std::string> sources(script_hashes_.begin(), script_hashes_.end());
  sources.insert(sources.end(), extra_script_sources.begin(), extra_script_sources.end());
  return app_config::content_security_policy(app_config::PolicyMode::Production, sources);
}

const AssetTable& embedded_assets() {
  static const AssetTable table(embedded_asset_entries(), embedded_script_hashes());
  return table;
}

}  // namespace korvane::shell

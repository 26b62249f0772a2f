#pragma once
// The web UI compiled into the executable: a table from request path ("/index.html",
// "/assets/index-<hash>.js") to the file's bytes as a raw Brotli stream, generated from the
// UI build by ui/scripts/embed-assets.mjs (see shell/assets.cmake). Both the desktop scheme
// handler and browser mode answer page requests through `serve`.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane::shell {

struct AssetEntry {
  std::string_view key;              // request path, always beginning with "/"
  const unsigned char* brotli;       // compressed bytes
  std::size_t brotli_size;
  std::size_t size;                  // size once decompressed
};

// Defined by the generated table, or by the empty stand-in when the UI was not built.
std::span<const AssetEntry> embedded_asset_entries() noexcept;
// The CSP hash source of every script asset, e.g. "'sha256-…'" (quotes included).
std::span<const std::string_view> embedded_script_hashes() noexcept;

// One answered request.
struct ServedAsset {
  std::string key;                      // the key that answered (after the fallbacks)
  std::string body;                     // decompressed bytes
  std::string_view content_type;
  // The content security policy to attach; set for HTML pages only.
  std::optional<std::string> content_security_policy;
};

class AssetTable {
 public:
  // The entries and hash strings must outlive the table (the generated ones are static).
  AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes);

  // The entry under exactly `key`, or nullptr.
  const AssetEntry* find(std::string_view key) const;
  bool empty() const noexcept { return entries_.empty(); }
  std::span<const AssetEntry> entries() const noexcept { return entries_; }
  std::span<const std::string_view> script_hashes() const noexcept { return script_hashes_; }

  // Answers a request path: the query (and any fragment) is ignored; a path that is no key
  // is tried with ".html", with "/index.html", and finally as "/index.html"; the first key
  // whose data decompresses answers. nullopt only when none does (e.g. an empty table).
  std::optional<ServedAsset> serve(std::string_view request_path) const;

  // The production policy with every script hash added to `script-src`, plus
  // `extra_script_sources` (what a shell needs for scripts of its own).
  std::string page_policy(std::span<const std::string> extra_script_sources = {}) const;

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> script_hashes_;
  std::unordered_map<std::string_view, const AssetEntry*> by_key_;
};

// The compiled-in table (built once, on first use; thread-safe).
const AssetTable& embedded_assets();

// The content type for a key, by its extension; "application/octet-stream" for unknown ones.
std::string_view content_type_for(std::string_view key) noexcept;

// Decompresses one entry; nullopt when the data is not a valid stream of exactly `size`
// bytes.
std::optional<std::string> decompress(const AssetEntry& entry);

}  // namespace korvane::shell

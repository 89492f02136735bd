// The compiled-in page assets and how one is turned back into its bytes. No GTK here, so the
// table and its decompression are tested without a display.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace twinsift::platform {

/// Whether a page carries the style-nonce placeholder that is filled per response.
enum class StyleNonce { None, Placeholder };

/// The text in a page's markup that is replaced by a fresh nonce each time the page is served.
inline constexpr std::string_view kStyleNoncePlaceholder = "__TWINSIFT_STYLE_NONCE__";

/// One file of the built pages, as the build compiled it in.
struct Asset {
  std::string_view path;  // URL path, starting with "/"
  std::string_view mime_type;
  std::string_view compressed;  // one Brotli stream
  std::size_t raw_size = 0;
  std::span<const std::string_view> script_digests;  // 'sha256-…' of the page's inline scripts
  StyleNonce style_nonce = StyleNonce::None;
};

/// The table generated from the built pages, sorted by path. Defined by the generated source
/// that the executable links. Any thread.
std::span<const Asset> compiled_assets();

/// The asset at exactly `path` (sorted table, binary search); nullptr when there is none.
/// Pure; any thread.
const Asset* find_asset(std::span<const Asset> table, std::string_view path);

/// The URL path a configured page name stands for: "index.html" and "/index.html" both name
/// "/index.html". Pure.
std::string page_path(std::string_view configured);

/// Decompresses `asset`. Fails with a text when the stream is corrupt or does not decompress to
/// exactly `raw_size` bytes. Pure; any thread.
std::expected<std::string, std::string> decompress(const Asset& asset);

}  // namespace twinsift::platform

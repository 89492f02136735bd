/*
 * Finds a compiled-in page asset by its URL path, turns a configured page name into such a path,
 * and inflates an asset's Brotli stream back into its raw bytes.
 */
#include "platform/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

namespace twinsift::platform {

const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
  // lower_bound needs the table sorted by path and yields the first entry not before `path`, so
  // the equality check below rejects a near miss.
  const auto it = std::lower_bound(table.begin(), table.end(), path,
                                   [](const Asset& asset, std::string_view p) { return asset.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::string page_path(std::string_view configured) {
  std::string path;
  if (!configured.starts_with('/')) path.push_back('/');
  path.append(configured);
  return path;
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
  std::string out(asset.raw_size, '\0');
  std::size_t decoded = asset.raw_size;
  const auto result = BrotliDecoderDecompress(
      asset.compressed.size(), reinterpret_cast<const std::uint8_t*>(asset.compressed.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(out.data()));
  // The buffer holds exactly raw_size bytes, so a stream that decodes to fewer is caught here by
  // the count.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.raw_size) {
    return std::unexpected("the compiled-in asset " + std::string(asset.path) + " is damaged");
  }
  return out;
}

}  // namespace twinsift::platform

/*
 * Reads byte arguments in two forms and turns values into JSON answer text. Base64 text is kept
 * whole inside a deferred call and decoded only when that call runs. A list of numbers is checked
 * and packed at once. Both forms give the same DeferredBytes type, so a caller never needs to know
 * which form the page sent.
 */
#include "platform/facilities/facility_args.hpp"

#include "platform/facilities/fs_ops.hpp"

namespace twinsift::platform {

std::string nul_path_text(const FacilityArgs& args, std::string_view key) {
  return args.error(key, "a path cannot hold a NUL byte");
}

std::expected<DeferredBytes, std::string> take_bytes(const FacilityArgs& args, std::string_view key) {
  const nlohmann::json* data = args.find(key);
  if (data == nullptr) return std::unexpected(args.missing(key));
  if (data->is_string()) {
    // The failure text is built now, while args is still at hand, so the lambda keeps no reference
    // to args when it runs later on the pool.
    return DeferredBytes([text = data->get<std::string>(), error = args.error(key, "invalid base64 data")]()
                             -> std::expected<std::string, std::string> {
      auto bytes = decode_base64(text);
      if (!bytes) return std::unexpected(error);
      return bytes;
    });
  }
  if (data->is_array()) {
    std::string bytes;
    bytes.reserve(data->size());
    for (const nlohmann::json& value : *data) {
      // Each element must be an unsigned JSON number no greater than 255; a single -1, 256 or 1.5
      // fails the whole list.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) {
        return std::unexpected(args.error(key, "expected byte values 0 to 255"));
      }
      bytes.push_back(static_cast<char>(value.get<std::uint64_t>()));
    }
    return DeferredBytes([bytes = std::move(bytes)]() mutable -> std::expected<std::string, std::string> {
      return std::move(bytes);
    });
  }
  return std::unexpected(args.mismatch(key, *data, "base64 text or a list of bytes"));
}

std::string json_text(std::string_view text) { return json_dump(nlohmann::json(std::string(text))); }

std::string json_dump(const nlohmann::json& value) {
  // Indent -1 gives compact one-line text; the replace handler puts U+FFFD where the bytes are not
  // UTF-8, instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace twinsift::platform

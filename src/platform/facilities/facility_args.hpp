// Argument taking for facility operations: the command layer's reader, so that a facility
// argument is read as strictly as a command argument and fails with the same texts
// ("invalid args `{key}` for command `{op}`: ..."). Any thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/args.hpp"

namespace twinsift::platform {

using FacilityArgs = twinsift::Args;

/// The failure text of a path argument that holds a NUL byte, which the system would cut short.
std::string nul_path_text(const FacilityArgs& args, std::string_view key);

/// Bytes a call sends: base64 text (the pages' form) or a list of byte values. Base64 is checked
/// and decoded when the bytes are asked for, so that a large text is decoded where the work runs.
using DeferredBytes = std::move_only_function<std::expected<std::string, std::string>()>;
std::expected<DeferredBytes, std::string> take_bytes(const FacilityArgs& args, std::string_view key);

/// JSON text of a string; bytes that are not UTF-8 become U+FFFD instead of failing the dump.
std::string json_text(std::string_view text);

/// JSON text of any value, with the same replacement rule.
std::string json_dump(const nlohmann::json& value);

}  // namespace twinsift::platform

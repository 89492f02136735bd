// The content security policy each page is served with.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace twinsift::platform {

/// `policy` ("a x; b y;") with `script_sources` appended to script-src and `style_sources` to
/// style-src, in order; a directive that the policy lacks is added with only those sources.
/// Directives keep their order and are written "name sources; name sources;". Pure.
std::string compose_policy(std::string_view policy, std::span<const std::string_view> script_sources,
                           std::span<const std::string_view> style_sources);

/// A fresh nonce for one response: 128 random bits in base64. Any thread.
std::string make_nonce();

}  // namespace twinsift::platform

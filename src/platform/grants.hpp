// The grant check that every facility operation passes before it is carried out.
#pragma once

#include <string>
#include <string_view>

#include "platform/facility.hpp"

namespace twinsift {
class Runtime;
}  // namespace twinsift

namespace twinsift::actions {
class PartialCopies;
}  // namespace twinsift::actions

namespace twinsift::platform {

enum class Access { Allowed, Refused };

/// Whether the page at `origin` may call the facility operation `key` ("window:set_size").
/// Program commands (names without a facility prefix) never come here. Pure; any thread.
Access check_access(std::string_view key, const CallOrigin& origin);

/// The failure text of a refused facility call.
std::string refusal_text(std::string_view key);

/// Adds the window, dialog, file-system and path operations to `registry`, and their window
/// hooks. File work runs on the blocking pool of `runtime`; file writes record their temporary
/// files in `copies`, so that the end of the program removes them. Both must outlive the
/// registry. Main thread, once at start-up.
void register_facilities(FacilityRegistry& registry, Runtime& runtime, actions::PartialCopies& copies);

}  // namespace twinsift::platform

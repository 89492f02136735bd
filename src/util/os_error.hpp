// How a system error is shown wherever the program reports one.
#pragma once

#include <string>

namespace twinsift {

/// The display form of a system error: the system's text for `error_number` followed by
/// " (os error N)", e.g. "Is a directory (os error 21)". Never fails (an unknown number gets the
/// system's "Unknown error N" text); any thread.
std::string os_error_text(int error_number);

}  // namespace twinsift

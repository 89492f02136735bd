// The default window icon's pixels, generated at build time from icons/twinsift.svg.
#pragma once

#include <cstddef>
#include <cstdint>

namespace twinsift::config {

inline constexpr int kWindowIconWidth = 499;
inline constexpr int kWindowIconHeight = 500;
inline constexpr std::size_t kWindowIconBytes =
    static_cast<std::size_t>(kWindowIconWidth) * kWindowIconHeight * 4;

/// Straight (not premultiplied) RGBA, row by row from the top, kWindowIconBytes long; one extra
/// terminating byte follows because the array is written as a string literal.
extern const std::uint8_t kWindowIconRgba[kWindowIconBytes + 1];

}  // namespace twinsift::config

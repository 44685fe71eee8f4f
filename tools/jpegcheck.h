#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kw {

// Every frame picture starts with the same 623 bytes: the marker segments up
// to and including the start of scan.
inline constexpr std::size_t jpegHeaderLength = 623;

// Checks one complete file against the fixed layout of the frame pictures and
// walks its entropy-coded scan. Returns an empty string when the file is sound,
// otherwise a one-line description of the first fault found.
std::string findJpegFault(std::span<const std::uint8_t> file);

} // namespace kw

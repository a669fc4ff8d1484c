#pragma once

#include <string_view>

namespace vorn::platform {

// The property-list parser builds its tree and frees it by recursion, and expands a binary
// list's shared references into separate copies. These checks run before it and refuse any
// input that would nest deeper than kMaxPropertyListDepth or make more than
// kMaxPropertyListNodes values, so a hostile file costs little and cannot exhaust the stack.

/// Whether an XML property list stays within the limits. Where the XML could be read more than
/// one way, the reading that counts more nesting is taken.
bool xmlPropertyListWithinLimits(std::string_view text);

/// Whether a binary property list is well-formed in its structure (trailer, offset table,
/// references), free of reference cycles, and within the limits once every reference is expanded.
bool binaryPropertyListWithinLimits(std::string_view bytes);

}  // namespace vorn::platform

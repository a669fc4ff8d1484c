#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

/// `text` with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

/// Whether `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

/// Full Unicode lower-case mapping of UTF-8 `text`, independent of any locale.
std::string lowercase(std::string_view text);

/// The non-empty runs of letters (L), marks (M) and numbers (N) in UTF-8 `text`; every other
/// character separates two runs.
std::vector<std::string> lettersMarksNumbersRuns(std::string_view text);

/// The number of user-perceived characters (extended grapheme clusters) in UTF-8 `text`.
std::size_t characterCount(std::string_view text);

}  // namespace vorn::platform

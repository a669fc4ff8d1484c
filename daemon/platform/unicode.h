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

/// Whether UTF-8 `text` holds at most `limit` user-perceived characters. Stops counting once the
/// limit is passed, so a huge text costs no more than a short one.
bool atMostCharacters(std::string_view text, std::size_t limit);

/// Whether byte `offset` of UTF-8 `text` lies between two user-perceived characters (the start
/// and the end of the text count). An offset inside a character, such as before a combining mark,
/// does not.
bool isCharacterBoundary(std::string_view text, std::size_t offset);

/// Whether `text` begins with the whole characters of `prefix`: its bytes, ending at a character
/// boundary of `text`.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix);

/// Whether `part` occurs in `text` as whole characters: its bytes, starting and ending at
/// character boundaries of `text`. The empty `part` occurs in every text.
bool containsCharacters(std::string_view text, std::string_view part);

/// `text` without the white space and line breaks at either end: tab, U+000A to U+000D, U+0085
/// and the space, line and paragraph separators (Zs, Zl, Zp).
std::string_view trimWhitespaceAndNewlines(std::string_view text);

}  // namespace vorn::platform

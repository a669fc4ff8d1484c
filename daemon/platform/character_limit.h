#pragma once

#include <cstddef>
#include <string_view>

namespace vorn::platform {

/// Whether UTF-8 `text` holds at most `limit` user-perceived characters (extended grapheme
/// clusters). Stops counting once the limit is passed, so a huge text costs no more than a short
/// one.
bool atMostCharacters(std::string_view text, std::size_t limit);

}  // namespace vorn::platform

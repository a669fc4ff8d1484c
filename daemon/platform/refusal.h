#pragma once

#include <string>

namespace vorn::platform {

/// Why a request, or one item of it, is turned down: a text the reply carries word for word.
/// Unlike a `SystemError` it is a text from the start, because callers read it as it is. Checks
/// answer `std::optional<Refusal>`: none when nothing stands in the way.
using Refusal = std::string;

}  // namespace vorn::platform

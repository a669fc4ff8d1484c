#pragma once

#include <string>

namespace vorn::platform {

/// Why a check turns a request, or one item of it, down: a fixed text of the system (a path may
/// follow it) that the reply carries word for word, so it is a text from the start. A failed
/// platform call is no refusal: it stays a `SystemError` until a reply needs its text. Checks
/// answer `std::optional<Refusal>`: none when nothing stands in the way.
using Refusal = std::string;

}  // namespace vorn::platform

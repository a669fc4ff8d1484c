#pragma once

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::platform {

/// The reply text `answer` makes, or `fallback` when it runs out of memory, the one thing the
/// handlers can throw: their failures are values, their input is bounded, and no reply could be
/// built then either. Every handler answers through this, so that nothing is thrown across it.
template <class Answer>
std::string guardedReply(std::string_view fallback, Answer&& answer) {
  try {
    return std::forward<Answer>(answer)();
  } catch (const std::bad_alloc&) {
    return std::string(fallback);
  }
}

/// `encoded` when a reply could be encoded, else the handler's fixed `fallback`.
inline std::string encodedOr(std::optional<std::string> encoded, std::string_view fallback) {
  return encoded ? std::move(*encoded) : std::string(fallback);
}

}  // namespace vorn::platform

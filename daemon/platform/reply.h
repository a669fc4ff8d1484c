#pragma once

#include <string>
#include <utility>

namespace vorn::platform {

/// The answer to one call: a result text, or an error text of a kind the caller can tell apart.
struct Reply {
  enum class Kind { Result, UnknownAction, UnhandledAction };
  Kind kind = Kind::Result;
  std::string text;

  static Reply result(std::string text) { return {Kind::Result, std::move(text)}; }
  static Reply error(Kind kind, std::string text) { return {kind, std::move(text)}; }
  bool isError() const { return kind != Kind::Result; }
};

}  // namespace vorn::platform

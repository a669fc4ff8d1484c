#pragma once

#include <cerrno>
#include <optional>
#include <string>

namespace vorn::platform {

/// A failed platform call, told by its errno. It stays a number while callers decide what it
/// means (a place already taken, say); its text is made only where a reply needs it.
struct SystemError {
  int code = 0;

  /// The error of the calling thread's last failed call.
  static SystemError last() { return SystemError{errno}; }

  /// The system's description, such as "No such file or directory".
  std::string text() const;
  bool operator==(const SystemError&) const = default;
};

/// What made a platform call fail; none when it succeeded.
using Failure = std::optional<SystemError>;

}  // namespace vorn::platform

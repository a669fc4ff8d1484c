#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "diskutil/reset_policy.h"
#include "diskutil/report.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace vorn::tools {

/// Why a home is not opened for a reset.
struct HomeError {
  enum class Kind { System, SymbolicLink, RootDirectory };
  Kind kind = Kind::System;
  /// The failed call, for `Kind::System`.
  platform::SystemError system;
};

/// Opens the home directory at the absolute `path`. The path up to the home is the
/// administrator's and is followed as written; the home itself must be a directory (ENOTDIR
/// otherwise), not a symbolic link, and not the root directory.
platform::Result<platform::UniqueFd, HomeError> openHome(const std::string& path);

/// What `error` says of the home at `path`: "PATH: " and the system's error text, "PATH is a
/// symbolic link" or "PATH is the root directory".
std::string homeErrorText(const std::string& path, const HomeError& error);

/// Told of each entry that is left alone: its path and why.
using SkipReport = std::function<void(std::string_view path, std::string_view reason)>;

/// Gives the home open at `home` (shown as `homePath`) and everything under it `target`'s owner,
/// and the home `target`'s mode, as `decideReset` rules. The walk goes only through descriptors:
/// every entry is opened relative to its directory's descriptor without following a link
/// (O_PATH | O_NOFOLLOW), judged by what that descriptor refers to, and changed through it, so a
/// name swapped during the walk (for a link, another directory or a hard link) cannot lead it to
/// anything but the entry it judged. Nothing is looked up by path and ".." is never taken, so a
/// rename inside the home cannot lead the walk to a directory outside it; a directory moved out
/// while the walk is in it is finished as it stands. Entries on another mount are skipped
/// and never entered. Entries that vanish during the walk are not counted.
ResetCounts resetHome(int home, const std::string& homePath, const ResetTarget& target, const SkipReport& skip);

}  // namespace vorn::tools

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/result.h"

namespace vorn::tools {

/// The fields of a password database entry that a reset needs.
struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

/// Why the home of `account` must not be reset, if it must not: a relative or empty home path,
/// the root directory, or a system account (a user id other than 0 below `lowestUserUid`, such as
/// "daemon" whose home is /usr/sbin). `printable` text, ready for a "diskutil: " line.
std::optional<std::string> accountRefusal(const Account& account, unsigned long lowestUserUid);

/// The account with user id `uid` from the password database; none when no account has it, the
/// database's error when it cannot be read.
platform::Result<std::optional<Account>> lookUpAccount(uid_t uid);

}  // namespace vorn::tools

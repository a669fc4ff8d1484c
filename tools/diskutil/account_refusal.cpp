/*
 * Decides whether an account's home may be reset. The checks run in order (non-absolute path, root
 * directory, system account) and the first that applies gives the message.
 */
#include "diskutil/account.h"

#include "common/printable.h"

namespace vorn::tools {

std::optional<std::string> accountRefusal(const Account& account, unsigned long lowestUserUid) {
  const std::string who = "user " + printable(account.name) + " (" + std::to_string(account.uid) + ")";
  const std::string& home = account.home;
  if (home.empty() || home.front() != '/') {
    return "the home of " + who + " is not an absolute path: \"" + printable(home) + "\"";
  }
  // Any path made only of slashes, such as "//", names the root directory.
  if (home.find_first_not_of('/') == std::string::npos) return "the home of " + who + " is /";
  // Uid 0 passes even though it is below any positive limit. With a limit of 1000, uid 1 is
  // refused and uid 1000 accepted.
  if (account.uid != 0 && account.uid < lowestUserUid) {
    return who + " is a system account (user ids below " + std::to_string(lowestUserUid) +
           " other than 0 are refused)";
  }
  return std::nullopt;
}

}  // namespace vorn::tools

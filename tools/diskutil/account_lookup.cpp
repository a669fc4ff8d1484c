/*
 * Looks up one password database entry by user id with getpwuid_r, growing the buffer until the
 * entry fits, and copies the fields a reset needs into an Account.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "diskutil/account.h"

namespace vorn::tools {

platform::Result<std::optional<Account>> lookUpAccount(uid_t uid) {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no fixed bound, hence the 4096 fallback.
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  // ERANGE means the buffer was too small, so it is doubled until getpwuid_r returns anything
  // else.
  while ((rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0) return platform::Result<std::optional<Account>>::failure(platform::SystemError{rc});
  // A zero result with a null pointer means no account has this id.
  if (!found) return std::optional<Account>();
  return std::optional<Account>(
      Account{found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : ""});
}

}  // namespace vorn::tools

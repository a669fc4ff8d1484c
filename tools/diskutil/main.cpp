// diskutil resetUserPermissions / UID: hands a user's home and everything in it back to the user.

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/information_options.h"
#include "common/login_defs.h"
#include "common/printable.h"
#include "diskutil/account.h"
#include "diskutil/command_line.h"
#include "diskutil/home_walk.h"
#include "diskutil/report.h"

namespace {

// Printed for a lone --help; its first line matches kDiskutilUsage.
constexpr const char* kHelp =
    "usage: diskutil resetUserPermissions / UID\n"
    "       diskutil --help | --version\n"
    "\n"
    "Gives the home of the user UID, and everything in it, back to that user: owner, primary\n"
    "group and the home's mode. Needs root. The Vorn helper runs it for its resetUserPermissions\n"
    "action (see vorn-helper-diskutil(8)).\n";

// Prints the reason on stderr with the tool's prefix and gives exit status 1 for main to return.
int refuse(const std::string& reason) {
  std::fprintf(stderr, "diskutil: %s\n", reason.c_str());
  return 1;
}

std::string readLoginDefs() {
  // A missing or unreadable file yields an empty string, so every setting falls back to its
  // default.
  std::ifstream in("/etc/login.defs", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each level of a deep home holds one descriptor; allow as many as the system lets this process.
void raiseDescriptorLimit() {
  rlimit limit{};
  // Only the soft limit is raised, up to the hard limit, and a failing setrlimit is ignored.
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vorn::tools;
  // Handled first, so a lone --help or --version never reaches the usage check.
  if (const auto status = answerInformationOption(argc, argv, "diskutil", kHelp)) return *status;
  // argv + 1 drops the program's name, and the accepted form needs exactly three arguments after
  // it.
  const auto uidText = resetUserPermissionsArgument(std::vector<std::string>(argv + 1, argv + argc));
  if (!uidText) {
    std::fprintf(stderr, "%s\n", kDiskutilUsage.data());
    return 1;
  }
  const auto uid = parseUserId(*uidText);
  // The text goes through printable because it comes straight from the command line.
  if (!uid) return refuse("invalid user id: \"" + printable(*uidText) + "\"");
  auto lookup = lookUpAccount(*uid);
  if (!lookup) return refuse("cannot read the password database: " + lookup.error().text());
  if (!*lookup) return refuse("no account has user id " + std::to_string(*uid));
  Account account = std::move(**lookup);

  const std::string loginDefs = readLoginDefs();
  // Checked before any path is opened. The login.defs text read once here serves both the uid
  // limit and, below, the home mode.
  if (auto reason = accountRefusal(account, lowestUserUid(loginDefs))) return refuse(*reason);
  // "/home/alice/" is shown, and its entries named, as "/home/alice".
  while (account.home.size() > 1 && account.home.back() == '/') account.home.pop_back();
  auto home = openHome(account.home);
  if (!home) {
    return refuse("the home of user " + printable(account.name) + " (" + std::to_string(account.uid) +
                  "): " + printable(homeErrorText(account.home, home.error())));
  }

  // Raised only after every check has passed, right before the walk that may hold one descriptor
  // per directory level.
  raiseDescriptorLimit();
  // homeMode never returns more than 0777, so the cast keeps the value.
  const ResetTarget target{account.uid, account.gid, static_cast<mode_t>(homeMode(loginDefs))};
  std::size_t named = 0;
  const ResetCounts counts =
      resetHome(home->get(), account.home, target, [&named](std::string_view path, std::string_view reason) {
        // Only the first kMaxSkippedLines skips are printed. The walk still counts the rest, and
        // the line below sums them up.
        if (named == kMaxSkippedLines) return;
        ++named;
        std::printf("%s\n", skippedLine(path, reason).c_str());
      });
  // counts.skipped includes the unprinted skips, so the difference is the number that were never
  // named.
  if (counts.skipped > named) std::printf("%s\n", moreSkippedLine(counts.skipped - named).c_str());
  std::printf("%s\n", summaryLine(account, target, counts).c_str());
  // Exit status is 1 when buffered output could not be written, even if the reset itself finished.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

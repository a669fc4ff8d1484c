// The built programs answer --help and --version alone, on standard output, without root and
// without doing any of their work; anything else after them is theirs to read as before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command.h"

namespace vorn::test {
namespace {

struct InformationCase {
  const char* desc;
  std::vector<std::string> argv;
  int status;
  std::string outStart;  ///< what standard output starts with
  std::string err;
};

TEST(ProgramInformation, HelpAndVersionAnswerAloneWithoutRoot) {
  const InformationCase cases[] = {
      {"purge --help", {PURGE_PATH, "--help"}, 0, "usage: purge\n       purge --help | --version\n\n", ""},
      {"purge --version", {PURGE_PATH, "--version"}, 0, "purge " VORN_VERSION "\n", ""},
      {"purge with --help among others", {PURGE_PATH, "--help", "x"}, 1, "", "purge: takes no arguments\n"},
      {"periodic --help", {PERIODIC_PATH, "--help"}, 0,
       "usage: periodic daily|weekly|monthly...\n       periodic --help | --version\n\n", ""},
      {"periodic --version", {PERIODIC_PATH, "--version"}, 0, "periodic " VORN_VERSION "\n", ""},
      {"periodic with --help among periods", {PERIODIC_PATH, "daily", "--help"}, 1, "",
       "periodic: unknown period: --help\n"},
      {"diskutil --help", {DISKUTIL_PATH, "--help"}, 0,
       "usage: diskutil resetUserPermissions / UID\n       diskutil --help | --version\n\n", ""},
      {"diskutil --version", {DISKUTIL_PATH, "--version"}, 0, "diskutil " VORN_VERSION "\n", ""},
      {"fanprobe --help", {FANPROBE_PATH, "--help"}, 0, "usage: fanprobe\n       fanprobe --help | --version\n\n", ""},
      {"fanprobe --version", {FANPROBE_PATH, "--version"}, 0, "fanprobe " VORN_VERSION "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    const auto outcome = runCommand(c.argv);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out.substr(0, c.outStart.size()), c.outStart) << outcome.out;
    EXPECT_EQ(outcome.err, c.err);
  }
}

}  // namespace
}  // namespace vorn::test

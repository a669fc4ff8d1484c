// purge: writes every file system's dirty data out, then drops the clean page cache, dentries
// and inodes.

#include <cstdio>

#include "common/information_options.h"
#include "purge/drop_caches.h"

namespace {

constexpr const char* kHelp =
    "usage: purge\n"
    "       purge --help | --version\n"
    "\n"
    "Writes every file system's dirty data out, then drops the clean page cache, dentries and\n"
    "inodes. Needs root; prints nothing on success. The Vorn helper runs it for its purge action\n"
    "(see vorn-helper-purge(8)).\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = vorn::tools::answerInformationOption(argc, argv, "purge", kHelp)) return *status;
  if (argc != 1) {
    std::fputs("purge: takes no arguments\n", stderr);
    return 1;
  }
  if (const auto error = vorn::tools::syncAndDropCaches()) {
    std::fprintf(stderr, "purge: %s: %s\n", vorn::tools::kDropCaches, error->text().c_str());
    return 1;
  }
  return 0;
}

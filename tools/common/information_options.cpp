/*
 * Handles a lone --help or --version argument and returns an exit status. With any other argument
 * count or text it returns none, so the tool goes on to parse its own arguments.
 */
#include "common/information_options.h"

#include <cstdio>
#include <cstring>

namespace vorn::tools {

std::optional<int> answerInformationOption(int argc, char** argv, const char* name, const char* help) {
  if (argc != 2) return std::nullopt;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(help, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", name, VORN_VERSION);
  } else {
    return std::nullopt;
  }
  // Flushing before checking turns a write error, such as a closed or full stdout, into exit
  // status 1.
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

}  // namespace vorn::tools

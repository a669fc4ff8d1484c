/*
 * Runs `tool` with `arguments` and answers its output, "failed: " plus the process error, or empty
 * when the output is not valid UTF-8.
 */
#include "helper.h"
#include "platform/process.h"
#include "platform/unicode.h"

namespace vorn {

std::string Helper::run(const std::string& tool, const std::vector<std::string>& arguments) {
  auto finished = platform::runProcess(tool, arguments);
  if (!finished) return "failed: " + finished.error();
  if (!platform::isValidUtf8(finished->output)) return "";
  return std::move(finished->output);
}

}  // namespace vorn

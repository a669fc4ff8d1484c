#include "platform/tool_output.h"

#include <string_view>
#include <utility>

#include "platform/unicode.h"

namespace vorn::platform {

std::string rawOutput(Result<ProcessRun> run) {
  if (!run) return "failed: " + run.error().text();
  if (!isValidUtf8(run->output)) return "";
  return std::move(run->output);
}

std::string trimmedOutputOrStatus(const Result<ProcessRun>& run) {
  if (!run) return "failed: " + run.error().text();
  std::string_view output = run->output;
  if (!isValidUtf8(output)) output = {};
  output = trimWhitespaceAndNewlines(output);
  if (!output.empty()) return std::string(output);
  if (run->status == 0) return "ok";
  return "exit " + std::to_string(run->status);
}

}  // namespace vorn::platform

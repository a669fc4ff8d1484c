#include "platform/tool_output.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/unicode.h"

namespace vorn::platform {

namespace {

// The output up to the last character boundary within the bound: a byte that continues a
// character (10xxxxxx) belongs to the character before the cut.
void cutAtCharacter(std::string& output) {
  std::size_t end = std::min(output.size(), kMaxToolOutputBytes);
  while (end > 0 && end < output.size() && (static_cast<unsigned char>(output[end]) & 0xC0) == 0x80) --end;
  output.resize(end);
}

}  // namespace

std::string rawOutput(Result<ProcessRun> run) {
  if (!run) return "failed: " + run.error().text();
  if (run->cut) cutAtCharacter(run->output);
  if (!isValidUtf8(run->output)) return "";
  if (run->cut) run->output += kToolOutputCutMark;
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

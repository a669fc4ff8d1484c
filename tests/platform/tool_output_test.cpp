#include "platform/tool_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace vorn::platform {
namespace {

Result<ProcessRun> ran(int status, std::string output) { return ProcessRun{status, std::move(output)}; }

TEST(ToolOutput, BothFormsOfARunAndOfALaunchFailure) {
  const struct {
    const char* desc;
    Result<ProcessRun> run;
    const char* raw;
    const char* trimmed;
  } cases[] = {
      {"output kept whole, or trimmed", ran(3, " one\ntwo \n"), " one\ntwo \n", "one\ntwo"},
      {"no output and status 0", ran(0, ""), "", "ok"},
      {"only blanks and a failing status", ran(2, " \n\t"), " \n\t", "exit 2"},
      {"output that is not UTF-8 counts as none", ran(0, "a\xff"), "", "ok"},
      {"the tool could not be started", Result<ProcessRun>::failure(SystemError{ENOENT}),
       "failed: No such file or directory", "failed: No such file or directory"},
      {"the arguments could not be passed", Result<ProcessRun>::failure(SystemError{EINVAL}),
       "failed: Invalid argument", "failed: Invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(trimmedOutputOrStatus(c.run), c.trimmed);
    EXPECT_EQ(rawOutput(c.run), c.raw);
  }
}

}  // namespace
}  // namespace vorn::platform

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

// Output past the bound is cut on the last character boundary within it and marked; the runner
// keeps at most the bound and the three bytes that may end the character at the cut.
TEST(ToolOutput, OutputPastTheBoundIsCutBetweenCharactersAndMarked) {
  constexpr std::size_t kMax = kMaxToolOutputBytes;
  const std::string mark(kToolOutputCutMark);
  auto cut = [](std::string kept) { return Result<ProcessRun>(ProcessRun{0, std::move(kept), true}); };
  // "名" is three bytes: placed across the bound, it is left out whole.
  const std::string across = std::string(kMax - 1, 'a') + "名";
  const std::string within = std::string(kMax - 3, 'a') + "名" + "b";
  const struct {
    const char* desc;
    Result<ProcessRun> run;
    std::string raw;
  } cases[] = {
      {"exactly the bound is not cut", ran(0, std::string(kMax, 'a')), std::string(kMax, 'a')},
      {"past it, cut at it", cut(std::string(kMax + 3, 'a')), std::string(kMax, 'a') + mark},
      {"a character across the bound goes whole", cut(across), std::string(kMax - 1, 'a') + mark},
      {"a character that ends at the bound stays", cut(within), std::string(kMax - 3, 'a') + "名" + mark},
      {"what is kept must still be UTF-8", cut("\xff" + std::string(kMax + 2, 'a')), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    EXPECT_EQ(rawOutput(c.run), c.raw);
  }
}

}  // namespace
}  // namespace vorn::platform

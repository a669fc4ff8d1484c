// Property lists from outside: a caller's Info.plist, a launchd job file. The limits run first,
// then the parser, then the reads that admission and the job check make.
#include "fuzz_support.h"
#include "platform/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto list = vorn::platform::PropertyList::parse(vorn::fuzz::textOf(data, size));
  if (!list) return 0;
  (void)list->isDictionary();
  (void)list->stringValue("CFBundleIdentifier");
  (void)list->stringValue("Label");
  (void)list->stringValue("Program");
  (void)list->stringArray("ProgramArguments");
  return 0;
}

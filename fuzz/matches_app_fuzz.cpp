// Matching a path against an application's name and bundle id, on arbitrary bytes.
#include "fuzz_support.h"
#include "quarantine/identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto input = vorn::fuzz::textOf(data, size);
  const auto path = vorn::fuzz::takeField(input);
  const auto bundleId = vorn::fuzz::takeField(input);
  const auto appName = input;
  const bool matched = vorn::quarantine::SystemQuarantine::matchesApp(path, bundleId, appName);
  // An application with neither a bundle id nor a name matches nothing.
  if (matched && bundleId.empty() && appName.empty()) vorn::fuzz::violated("matched without a name", path);
  (void)vorn::quarantine::SystemQuarantine::isSharedUpdater(std::string(bundleId), path);
  return 0;
}

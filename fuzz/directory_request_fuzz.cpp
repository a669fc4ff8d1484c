// The reader of restoreQuarantine and deleteQuarantine payloads, which share one request shape,
// and the directory test that both apply to what it reads.
#include "fuzz_support.h"
#include "quarantine/directory_request.h"
#include "quarantine/policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto directory = vorn::quarantine::decodeDirectoryRequest(vorn::fuzz::textOf(data, size));
  if (directory) (void)vorn::quarantine::SystemQuarantinePolicy::isQuarantineDirectory(*directory);
  return 0;
}

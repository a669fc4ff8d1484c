// The reader of quarantineSystemLeftovers payloads.
#include "fuzz_support.h"
#include "quarantine/request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto request = vorn::decodeQuarantineRequest(vorn::fuzz::textOf(data, size));
  if (request && request->uid > 4294967295u) vorn::fuzz::violated("uid out of range", vorn::fuzz::textOf(data, size));
  return 0;
}

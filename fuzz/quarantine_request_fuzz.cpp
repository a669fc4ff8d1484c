// The reader of quarantineSystemLeftovers payloads.
#include "fuzz_support.h"
#include "quarantine/request.h"
#include "quarantine_request_reference.h"

namespace {

using vorn::quarantine::QuarantineRequest;

// Compares paths, bundleId, appName, appPath, uid and verifyTeamPaths; two empty optionals count
// as equal, so matching refusals pass.
bool same(const std::optional<QuarantineRequest>& a, const std::optional<QuarantineRequest>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->paths == b->paths && a->bundleId == b->bundleId && a->appName == b->appName &&
         a->appPath == b->appPath && a->uid == b->uid && a->verifyTeamPaths == b->verifyTeamPaths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = vorn::fuzz::textOf(data, size);
  const auto request = vorn::quarantine::decodeQuarantineRequest(text);
  // The reference narrows uid to 32 bits, so a decoded uid above 4294967295 means the reader
  // accepted a value the reference refuses.
  if (request && request->uid > 4294967295u) vorn::fuzz::violated("uid out of range", text);
  // The event reader answers exactly what reading the whole value tree answers.
  if (!same(request, vorn::fuzz::quarantineRequestByValueTree(text))) {
    vorn::fuzz::violated("the event reader and the value tree disagree", text);
  }
  return 0;
}

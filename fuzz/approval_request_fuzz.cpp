// The reader of registerApproval payloads, and the writer of what it read.
#include "approval_request_reference.h"
#include "approvals/records.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = vorn::fuzz::textOf(data, size);
  auto request = vorn::approvals::readApprovalRequest(text);
  // The event reader answers exactly what reading the whole value tree answers.
  if (request != vorn::fuzz::approvalRequestByValueTree(text)) {
    vorn::fuzz::violated("the event reader and the value tree disagree", text);
  }
  if (!request) return 0;
  // Whatever was read can be written back as an approval.
  namespace approvals = vorn::approvals;
  approvals::ExecutionApproval approval{std::string(approvals::ExecutionApprovalSchema::v1),
                                        request->planId,
                                        request->planKind,
                                        request->appPath,
                                        request->executor,
                                        0,
                                        0,
                                        request->ttlSeconds,
                                        request->paths};
  if (!approvals::writeExecutionApproval(approval)) vorn::fuzz::violated("a read request could not be written", text);
  return 0;
}

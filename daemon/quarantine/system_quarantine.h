#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/audit_facts.h"

namespace vorn::quarantine::SystemQuarantine {

/// "quarantineSystemLeftovers": moves an uninstalled application's leftovers into a new
/// quarantine. The facts: the request's bundle id, the quarantine made, the items moved and
/// failed, the error.
platform::AuditedReply run(std::string_view payload);
/// "listQuarantines": one record per readable quarantine, newest first.
std::string list();
/// "restoreQuarantine": moves a quarantine's items back to their former places, for user `caller`:
/// root's restores put back every item whose place is free; anyone else's only those going back
/// into the folder they were taken from, or into a folder their owner could have put them in. The
/// facts: the quarantine the request names, the items put back and failed, the error.
platform::AuditedReply restore(std::string_view payload, uid_t caller);
/// "deleteQuarantine": removes one quarantine directory for good. The facts: the quarantine the
/// request names, whether it is gone (`done`), the error.
platform::AuditedReply deleteQuarantine(std::string_view payload);

}  // namespace vorn::quarantine::SystemQuarantine

#pragma once

#include <optional>
#include <string_view>

#include "bus/call_handler.h"
#include "platform/audit_facts.h"
#include "platform/journal.h"

// The audit trail: one journal entry for each call that changes the system or is refused, so
// that an administrator can tell who quarantined, restored, deleted or ran what, and why a call
// failed. Nothing of a payload goes there beyond the quarantine and the application it names, and
// nothing at all of a payload over its action's limit. Every text a call brought or caused is
// written plain and cut to its bound (`platform::journalText`), so that one entry stays within
// 4 KiB whatever the call.
namespace vorn::service::Audit {

/// Records a performed call of `action` with the facts its handler told; for an action that runs
/// a tool, `done` tells whether it ran and exited with status 0. Actions that change nothing
/// ("version", listing, unknown names) are not recorded, but a listing whose reply could not hold
/// every record, which tells how many it left out.
void performed(std::string_view action, const platform::AuditFacts& facts, const bus::CallerIdentity& caller);

/// Records a call of `action` refused before it ran, with the refusal's text.
void refused(std::string_view action, const bus::CallerIdentity& caller, std::string_view refusal);

/// The entries `performed` and `refused` send; none for a call that is not recorded.
std::optional<platform::JournalEntry> entryForPerformed(std::string_view action, const platform::AuditFacts& facts,
                                                        const bus::CallerIdentity& caller);
std::optional<platform::JournalEntry> entryForRefusal(std::string_view action, const bus::CallerIdentity& caller,
                                                      std::string_view refusal);

}  // namespace vorn::service::Audit

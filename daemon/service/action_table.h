#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "bus/call_handler.h"
#include "platform/audit_facts.h"

/// One action of the daemon, as dispatch and authorization see it: a row of the action table.
struct vorn::bus::ActionRow {
  std::string_view name = {};
  /// The work, for one call of `caller`, with what the audit trail records of it; none for an
  /// action with a fixed answer.
  platform::AuditedReply (*handler)(std::string_view payload, const CallerIdentity& caller) = nullptr;
  /// The answer of an action that needs no work ("version"); empty otherwise.
  std::string_view fixedAnswer = {};
  /// Whether the handler reads its payload at all.
  bool readsPayload = false;
  /// The longest payload the handler reads; a longer one it refuses unread.
  std::size_t maxPayloadBytes = 0;
  /// The polkit action a caller other than root needs, from the payload and the caller's user id;
  /// none for an action anyone may call.
  std::string_view (*authorization)(std::string_view payload, uint32_t uid) = nullptr;
};

namespace vorn::service::ActionTable {

using Action = bus::ActionRow;

/// Every action, in the order in which names are compared.
std::span<const Action> actions();

/// The action named exactly `name`; none for a name outside the table.
const Action* find(std::string_view name);

}  // namespace vorn::service::ActionTable

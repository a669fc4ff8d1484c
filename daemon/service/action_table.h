#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/call_handler.h"

namespace vorn::service::ActionTable {

/// What the work of one call ends with: its reply, and for an action that runs a tool, whether
/// the tool ran and exited with status 0.
struct Performed {
  std::string reply;
  std::optional<bool> toolSucceeded;
};

/// One action of the daemon, as dispatch and authorization see it.
struct Action {
  std::string_view name;
  /// The work, for one call of `caller`; none for an action with a fixed answer.
  Performed (*handler)(std::string_view payload, const platform::CallerIdentity& caller);
  /// The answer of an action that needs no work ("version"); empty otherwise.
  std::string_view fixedAnswer;
  /// Whether the handler reads its payload at all.
  bool readsPayload;
  /// The polkit action a caller other than root needs, from the payload and the caller's user id;
  /// none for an action anyone may call.
  std::string_view (*authorization)(std::string_view payload, uint32_t uid);
};

/// Every action, in the order in which names are compared.
std::span<const Action> actions();

/// The action named exactly `name`; none for a name outside the table.
const Action* find(std::string_view name);

}  // namespace vorn::service::ActionTable

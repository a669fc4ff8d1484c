#pragma once

// Calls made as an ordinary user, for the authorization tests: the caller runs as "nobody" from
// a root-owned bundle that admission accepts, so what it may do is up to polkit alone.

#include <string>
#include <vector>

#include "command.h"

namespace vorn::test {

/// The unprivileged user the calls run as.
inline constexpr unsigned kOtherUid = 65534;

/// The test caller (tests/support/bus_call.cpp) inside the root-owned admitted bundle
/// "/Applications/VornUser.app", placed there on first use.
const std::string& userBusCall();

/// Runs `argv` as user kOtherUid (its group too, no supplementary groups).
CommandOutcome runAsOtherUser(const std::vector<std::string>& argv, const std::string& input = "");

/// Calls `action` with `payload` as user kOtherUid and answers "ok RESULT" or "ERROR-NAME MESSAGE".
std::string callAsOtherUser(const std::string& action, const std::string& payload = "", bool interactive = false);

/// Runs `argv` as user `uid`, with its group of the same id and no supplementary groups.
CommandOutcome runAsUser(unsigned uid, const std::vector<std::string>& argv, const std::string& input = "");

/// Calls like callAsOtherUser, as user `uid`.
std::string callAsUser(unsigned uid, const std::string& action, const std::string& payload = "");

/// Adds user `name` with id `uid`, and a group of the same name and id, to the sandbox's user and
/// group databases, so that polkit rules can name it.
void addUser(const std::string& name, unsigned uid);

/// Adds group `name` with id `gid` and the members `members` to the sandbox's group database.
void addGroup(const std::string& name, unsigned gid, const std::string& members);

/// Replaces this test's polkit rules (a JavaScript file in /etc/polkit-1/rules.d); polkit, started
/// by the bus on the first question, reads them then.
void writePolkitRules(const std::string& javascript);

/// A rule that answers `result` ("YES", "NO", "AUTH_ADMIN") to user kOtherUid for `actionId`.
std::string polkitRule(const std::string& actionId, const std::string& result);

}  // namespace vorn::test

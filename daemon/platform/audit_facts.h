#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/guarded_reply.h"

namespace vorn::platform {

/// What the audit trail records of a call that changes the system, as its handler tells it: the
/// same facts its reply gives the caller, handed over instead of read back out of the reply.
struct AuditFacts {
  /// Whether a deletion, an approval or a tool run did what it was asked.
  bool done = false;
  /// Items moved into a quarantine, or put back out of one.
  std::size_t moved = 0;
  /// Items that stayed where they were.
  std::size_t failed = 0;
  /// The reply's error text; empty when it has none.
  std::string error = {};
  /// The quarantine directory: the one a quarantining made, or the one a restore or deletion names.
  std::string quarantine = {};
  /// The application a quarantining names by its bundle identifier.
  std::string bundleId = {};
  /// The approval file an approval was recorded in.
  std::string approvalPath = {};
  /// Records a listing left out because its reply would not have held them.
  std::size_t leftOut = 0;
  /// The size of a payload over its action's limit, which was refused unread; 0 otherwise.
  std::size_t unreadPayloadBytes = 0;

  /// The reply could not be encoded and tells nothing but "encode failed": the counts and the
  /// approval file go with it, while what the request named stays.
  void lostInEncoding() {
    done = false;
    moved = 0;
    failed = 0;
    error = "encode failed";
    approvalPath.clear();
  }
};

/// A handler's reply text and the facts the audit trail records of the call.
struct AuditedReply {
  std::string reply;
  AuditFacts facts;
};

/// The reply that `answer` makes while it fills the facts it is handed, guarded as `guardedReply`
/// guards it; a reply that is the handler's `encodeFailed` text keeps only what the request named.
template <class Answer>
AuditedReply auditedReply(std::string_view encodeFailed, Answer&& answer) {
  AuditedReply made;
  made.reply = guardedReply(encodeFailed, [&] { return std::forward<Answer>(answer)(made.facts); });
  if (made.reply == encodeFailed) made.facts.lostInEncoding();
  return made;
}

/// The text member `key` of `payload` when it is a JSON object, else the empty text: what a
/// request that could not be read as a whole still names, so that its refusal names it too. A
/// payload over the payload limit is not read at all: nothing of it is taken.
std::string textMemberNamed(std::string_view payload, const char* key);

}  // namespace vorn::platform

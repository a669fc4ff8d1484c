#pragma once

// Which replies of the helper tell a failure. The helper answers every action that reaches its
// handler with a result, failures included (told inside the text), so vornctl reads the result to
// set its exit status. vornctl(1) states these rules action by action.

#include "json_text.h"

namespace vornctl {

/// Whether the result `reply` of `action` tells that the action failed. An action this table does
/// not know (a newer helper's) never fails by its result.
bool replyIsFailure(const char* action, Span reply);

}  // namespace vornctl

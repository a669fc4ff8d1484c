#include "service/authorization.h"

#include <string>

namespace vorn::service::Authorization {

std::string_view forUserReset(std::string_view payload, uint32_t uid) {
  // Only the canonical spelling counts as one's own: " 501" or "0501" reach the tool unchanged,
  // and whatever it makes of them is no business of the caller's own rights.
  return payload == std::to_string(uid) ? maintenance : otherUser;
}

}  // namespace vorn::service::Authorization

/*
 * Builds the set of every action name the helper knows, once.
 */
#include "helper_action.h"

namespace vorn::VornHelperAction {

const std::set<std::string, std::less<>>& all() {
  // Built on first call and kept; std::less<> allows lookups without a copy.
  static const std::set<std::string, std::less<>> names{
      std::string(version),
      std::string(purge),
      std::string(periodic),
      std::string(resetUserPermissions),
      std::string(quarantineSystemLeftovers),
      std::string(listQuarantines),
      std::string(restoreQuarantine),
      std::string(deleteQuarantine),
      std::string(registerApproval),
  };
  return names;
}

}  // namespace vorn::VornHelperAction

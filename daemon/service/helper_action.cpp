#include "service/helper_action.h"

#include "service/action_table.h"

namespace vorn::service::VornHelperAction {

const std::set<std::string, std::less<>>& all() {
  // The names of the one action table; a function-local static is built once, safely.
  static const std::set<std::string, std::less<>> names = [] {
    std::set<std::string, std::less<>> built;
    for (const auto& action : ActionTable::actions()) built.emplace(action.name);
    return built;
  }();
  return names;
}

}  // namespace vorn::service::VornHelperAction

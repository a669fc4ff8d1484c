#pragma once

#include <string>
#include <string_view>

namespace vorn::quarantine::SystemQuarantine {

/// "quarantineSystemLeftovers": moves an uninstalled application's leftovers into a new quarantine.
std::string run(std::string_view payload);
/// "listQuarantines": one record per readable quarantine, newest first.
std::string list();
/// "restoreQuarantine": moves a quarantine's items back to their former places.
std::string restore(std::string_view payload);
/// "deleteQuarantine": removes one quarantine directory for good.
std::string deleteQuarantine(std::string_view payload);

}  // namespace vorn::quarantine::SystemQuarantine

#pragma once

#include <string>

namespace vorn::quarantine::SystemQuarantine {

/// "quarantineSystemLeftovers": moves an uninstalled application's leftovers into a new quarantine.
std::string run(const std::string& payload);
/// "listQuarantines": one record per readable quarantine, newest first.
std::string list();
/// "restoreQuarantine": moves a quarantine's items back to their former places.
std::string restore(const std::string& payload);
/// "deleteQuarantine": removes one quarantine directory for good.
std::string deleteQuarantine(const std::string& payload);

}  // namespace vorn::quarantine::SystemQuarantine

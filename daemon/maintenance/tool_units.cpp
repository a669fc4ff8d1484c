#include "maintenance/tool_units.h"

#include <linux/capability.h>

#include <cstdint>
#include <initializer_list>

namespace vorn::maintenance {
namespace {

using platform::UnitList;
using platform::UnitProperty;

std::uint64_t capabilities(std::initializer_list<int> names) {
  std::uint64_t mask = 0;
  for (int name : names) mask |= std::uint64_t{1} << name;
  return mask;
}

// RestrictNamespaces= over the bus is the set of namespace kinds allowed: none.
constexpr std::uint64_t kNoNamespaces = 0;

// What every tool's unit gets, whatever its work.
std::vector<UnitProperty> common(std::initializer_list<UnitProperty> own) {
  std::vector<UnitProperty> properties = {
      {"NoNewPrivileges", true},
      {"PrivateTmp", true},
      {"PrivateDevices", true},
      {"PrivateIPC", true},
      {"ProtectKernelModules", true},
      {"ProtectKernelLogs", true},
      {"ProtectControlGroups", true},
      {"ProtectClock", true},
      {"ProtectHostname", true},
      {"RestrictRealtime", true},
      {"RestrictSUIDSGID", true},
      {"LockPersonality", true},
      {"KeyringMode", std::string("private")},
      {"SystemCallArchitectures", std::vector<std::string>{"native"}},
  };
  properties.insert(properties.end(), own.begin(), own.end());
  return properties;
}

}  // namespace

const std::vector<UnitProperty>& purgeUnit() {
  // Root owns drop_caches (mode 0200): writing it takes no capability, only /proc/sys writable.
  static const auto properties = common({
      {"Description", std::string("Vorn maintenance: purge")},
      {"CapabilityBoundingSet", std::uint64_t{0}},
      {"ProtectSystem", std::string("strict")},
      {"ProtectHome", std::string("yes")},
      {"ProtectProc", std::string("invisible")},
      {"PrivateNetwork", true},
      {"RestrictAddressFamilies", UnitList{true, {"AF_UNIX"}}},
      {"RestrictNamespaces", kNoNamespaces},
      {"MemoryDenyWriteExecute", true},
      {"SystemCallFilter", UnitList{true, {"@system-service"}}},
  });
  return properties;
}

const std::vector<UnitProperty>& periodicUnit() {
  // The jobs are the machine's own and may do what its cron did: write all over /var, change to
  // other users (man-db), signal daemons (logrotate), mail or fetch, run programs that generate
  // code at run time. /usr, /boot and /etc stay read-only, homes and kernel tunables untouched.
  static const auto properties = common({
      {"Description", std::string("Vorn maintenance: periodic")},
      {"CapabilityBoundingSet", capabilities({CAP_CHOWN, CAP_FOWNER, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
                                              CAP_SETUID, CAP_SETGID, CAP_KILL})},
      {"ProtectSystem", std::string("full")},
      {"ProtectKernelTunables", true},
      {"RestrictAddressFamilies", UnitList{true, {"AF_UNIX", "AF_NETLINK", "AF_INET", "AF_INET6"}}},
      {"RestrictNamespaces", kNoNamespaces},
      {"SystemCallFilter", UnitList{true, {"@system-service"}}},
  });
  return properties;
}

const std::vector<UnitProperty>& diskutilUnit() {
  // Homes may be anywhere the password database puts them, so only /usr, /boot and /etc are
  // read-only; no network, and only the ownership and permission overrides it works with.
  static const auto properties = common({
      {"Description", std::string("Vorn maintenance: diskutil")},
      {"CapabilityBoundingSet", capabilities({CAP_CHOWN, CAP_FOWNER, CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})},
      {"ProtectSystem", std::string("full")},
      {"ProtectKernelTunables", true},
      {"ProtectProc", std::string("invisible")},
      {"PrivateNetwork", true},
      {"RestrictAddressFamilies", UnitList{true, {"AF_UNIX"}}},
      {"RestrictNamespaces", kNoNamespaces},
      {"MemoryDenyWriteExecute", true},
      {"SystemCallFilter", UnitList{true, {"@system-service"}}},
  });
  return properties;
}

}  // namespace vorn::maintenance

#pragma once

#include <sys/types.h>

#include <string>

struct sd_bus;

namespace vorn::test {

/// The outcome of one call made directly on the bus.
struct BusOutcome {
  bool ok = false;        ///< a method return, as opposed to an error
  std::string text;       ///< the result, or the error message
  std::string errorName;  ///< the D-Bus error name, for an error
};

/// One connection to the system bus, calling the helper from this process.
class BusClient {
 public:
  BusClient();
  ~BusClient();
  BusClient(const BusClient&) = delete;
  BusClient& operator=(const BusClient&) = delete;

  BusOutcome perform(const std::string& action, const std::string& payload = "");
  /// org.freedesktop.DBus.Peer.Ping sent to the helper.
  BusOutcome ping();
  /// The process that owns the helper's name on the bus; 0 while nobody does.
  pid_t ownerPid();
  /// This connection's unique name on the bus.
  std::string uniqueName();

 private:
  sd_bus* bus_ = nullptr;
};

}  // namespace vorn::test

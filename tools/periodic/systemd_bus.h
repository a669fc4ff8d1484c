#pragma once

// What the talks with systemd's manager share: its names on the bus, owners for sd-bus objects,
// and the text of a failed call.

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>
#include <string>

namespace vorn::tools::systemd {

inline constexpr char kService[] = "org.freedesktop.systemd1";
inline constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
inline constexpr char kManager[] = "org.freedesktop.systemd1.Manager";
inline constexpr char kUnitPrefix[] = "/org/freedesktop/systemd1/unit";
inline constexpr char kUnit[] = "org.freedesktop.systemd1.Unit";
inline constexpr char kServiceUnit[] = "org.freedesktop.systemd1.Service";
inline constexpr char kTimer[] = "org.freedesktop.systemd1.Timer";

struct BusClose {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using Bus = std::unique_ptr<sd_bus, BusClose>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

/// The error of one call: the manager's message where it sent one, else the system's text for
/// the errno sd-bus answered.
class CallError {
 public:
  CallError() = default;
  CallError(const CallError&) = delete;
  CallError& operator=(const CallError&) = delete;
  ~CallError() { sd_bus_error_free(&error_); }

  sd_bus_error* get() { return &error_; }
  std::string text(int r) const {
    if (sd_bus_error_is_set(&error_) && error_.message != nullptr) return error_.message;
    return std::strerror(-r);
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace vorn::tools::systemd

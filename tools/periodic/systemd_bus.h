#pragma once

// What the talks with systemd's manager share: its names on the bus, owners for sd-bus objects,
// and the error of a failed call.

#include <systemd/sd-bus.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/result.h"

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

/// A failed talk with the bus: the errno sd-bus answered, and the manager's message when it sent
/// one, which says more.
struct BusError {
  platform::SystemError system;
  std::optional<std::string> message;

  std::string text() const { return message ? *message : system.text(); }
};

/// What a talk with the bus answers: a value, or the error that ended it.
template <class T>
using BusResult = platform::Result<T, BusError>;

/// The sd-bus error of one call, freed with it.
class CallError {
 public:
  CallError() = default;
  CallError(const CallError&) = delete;
  CallError& operator=(const CallError&) = delete;
  ~CallError() { sd_bus_error_free(&error_); }

  sd_bus_error* get() { return &error_; }
  /// The error of the call that answered `r`.
  BusError error(int r) const {
    if (sd_bus_error_is_set(&error_) && error_.message != nullptr) return {{-r}, std::string(error_.message)};
    return {{-r}, std::nullopt};
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace vorn::tools::systemd

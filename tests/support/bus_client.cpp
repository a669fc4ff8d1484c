/*
 * Wraps one blocking system-bus connection for calling the helper's Perform method, pinging it,
 * and asking the bus who owns its name. Each call builds a message and waits without a timeout.
 * outcomeOf then turns the return code and reply into a BusOutcome and frees both the error and
 * the reply. perform also hands every call to logTraffic.
 */
#include "bus_client.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "bus_contract.h"
#include "traffic_log.h"

namespace contract = vorn::service::BusContract;

namespace vorn::test {

BusClient::BusClient() {
  int r = sd_bus_open_system(&bus_);
  // The negative errno is turned into text, so a test that cannot reach the bus fails saying why.
  if (r < 0) throw std::runtime_error(std::string("cannot reach the system bus: ") + std::strerror(-r));
}

BusClient::~BusClient() { sd_bus_flush_close_unref(bus_); }

namespace {

BusOutcome outcomeOf(int r, sd_bus_error& error, sd_bus_message* reply, bool hasResult) {
  BusOutcome outcome;
  if (r < 0) {
    // On failure the name may be empty, and the text falls back to the errno message when the bus
    // gave none.
    outcome.errorName = error.name != nullptr ? error.name : "";
    outcome.text = error.message != nullptr ? error.message : std::strerror(-r);
  } else {
    outcome.ok = true;
    const char* text = nullptr;
    // hasResult is false for Ping, whose return has no body. A result that is not a string leaves
    // text empty.
    if (hasResult && sd_bus_message_read(reply, "s", &text) >= 0) outcome.text = text;
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return outcome;
}

}  // namespace

BusOutcome BusClient::perform(const std::string& action, const std::string& payload) {
  sd_bus_message* call = nullptr;
  sd_bus_message_new_method_call(bus_, &call, contract::busName, contract::objectPath, contract::interface,
                                 contract::method);
  sd_bus_message_append(call, "ss", action.c_str(), payload.c_str());
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call(bus_, call, UINT64_MAX, &error, &reply);
  // The call message is released right after the call returns; only the reply is needed after
  // that.
  sd_bus_message_unref(call);
  BusOutcome outcome = outcomeOf(r, error, reply, true);
  // Only a successful call logs its text as a result; a failed one logs no result.
  logTraffic(action, payload, outcome.ok ? std::optional(outcome.text) : std::nullopt);
  return outcome;
}

pid_t BusClient::ownerPid() {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  uint32_t pid = 0;
  // Asks the bus daemon itself. A failed call, as while the name has no owner, leaves pid at 0.
  if (sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", &error, &reply, "s", contract::busName) >= 0) {
    sd_bus_message_read(reply, "u", &pid);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return static_cast<pid_t>(pid);
}

BusOutcome BusClient::ping() {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, contract::busName, contract::objectPath, "org.freedesktop.DBus.Peer", "Ping", &error,
                             &reply, "");
  // A successful ping answers ok with empty text.
  return outcomeOf(r, error, reply, false);
}

std::string BusClient::uniqueName() {
  const char* name = nullptr;
  sd_bus_get_unique_name(bus_, &name);
  // When the bus gives no unique name, the empty text is answered.
  return name != nullptr ? name : "";
}

}  // namespace vorn::test

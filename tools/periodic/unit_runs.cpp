#include "periodic/unit_runs.h"

#include "periodic/systemd_bus.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace vorn::tools {
namespace {

using namespace systemd;

// Dispatches one message, or sleeps until one comes; only the bus failing ends it with an error.
std::optional<BusError> step(sd_bus* bus) {
  int r = sd_bus_process(bus, nullptr);
  if (r == 0) r = sd_bus_wait(bus, UINT64_MAX);
  if (r < 0) return BusError{{-r}, std::nullopt};
  return std::nullopt;
}

std::optional<BusError> readString(sd_bus* bus, const std::string& path, const char* interface, const char* member,
                                   std::string* value) {
  CallError error;
  char* raw = nullptr;
  const int r = sd_bus_get_property_string(bus, kService, path.c_str(), interface, member, error.get(), &raw);
  if (r < 0) return error.error(r);
  *value = raw;
  std::free(raw);
  return std::nullopt;
}

// A start job ends when the service is up: for a simple service its process may still run.
bool finished(const std::string& active, const std::string& sub) {
  if (active == "inactive" || active == "failed") return true;
  return active == "active" && sub != "running";
}

int onChange(sd_bus_message*, void* userdata, sd_bus_error*) {
  *static_cast<bool*>(userdata) = true;
  return 0;
}

// The unit's object path: the manager loads the unit again if it was unloaded since.
BusResult<std::string> unitPath(const std::string& unit) {
  char* raw = nullptr;
  if (const int r = sd_bus_path_encode(kUnitPrefix, unit.c_str(), &raw); r < 0) {
    return BusResult<std::string>::failure({{-r}, std::nullopt});
  }
  std::string path(raw);
  std::free(raw);
  return path;
}

// Waits until the unit at `path` has no process running; `active` is its active state then.
std::optional<BusError> waitForEnd(sd_bus* bus, const std::string& path, std::string* active) {
  // The match comes first, so that no change between a read and the wait is missed.
  bool changed = false;
  sd_bus_slot* rawSlot = nullptr;
  if (const int r = sd_bus_match_signal(bus, &rawSlot, kService, path.c_str(), "org.freedesktop.DBus.Properties",
                                        "PropertiesChanged", onChange, &changed);
      r < 0) {
    return BusError{{-r}, std::nullopt};
  }
  const Slot slot(rawSlot);
  for (;;) {
    changed = false;
    std::string sub;
    if (auto failure = readString(bus, path, kUnit, "ActiveState", active)) return failure;
    if (auto failure = readString(bus, path, kUnit, "SubState", &sub)) return failure;
    if (finished(*active, sub)) return std::nullopt;
    while (!changed) {
      if (auto failure = step(bus)) return failure;
    }
  }
}

// Ends the subscription; a failure to do so ends with the connection anyway.
struct Subscription {
  sd_bus* bus;
  ~Subscription() { sd_bus_call_method(bus, kService, kManagerPath, kManager, "Unsubscribe", nullptr, nullptr, ""); }
};

int onJobRemoved(sd_bus_message* message, void* userdata, sd_bus_error*) {
  uint32_t id = 0;
  const char *job, *unit, *result;
  if (sd_bus_message_read(message, "uoss", &id, &job, &unit, &result) < 0) return 0;
  auto& pending = *static_cast<std::map<std::string, std::optional<std::string>>*>(userdata);
  if (const auto it = pending.find(job); it != pending.end()) it->second = result;
  return 0;
}

}  // namespace

BusResult<std::vector<UnitFailure>> runUnits(sd_bus* bus, const std::vector<std::string>& units) {
  using Failures = BusResult<std::vector<UnitFailure>>;
  // Without a subscription the manager tells no one how its units change. It lasts only while
  // units are waited for, so that no stream of signals piles up during the cron scripts.
  {
    CallError error;
    const int r = sd_bus_call_method(bus, kService, kManagerPath, kManager, "Subscribe", error.get(), nullptr, "");
    if (r < 0) return Failures::failure(error.error(r));
  }
  const Subscription subscription{bus};
  // Each job's path, and its result once it has ended.
  std::map<std::string, std::optional<std::string>> jobs;
  sd_bus_slot* rawSlot = nullptr;
  if (const int r = sd_bus_match_signal(bus, &rawSlot, kService, kManagerPath, kManager, "JobRemoved", onJobRemoved,
                                        &jobs);
      r < 0) {
    return Failures::failure({{-r}, std::nullopt});
  }
  const Slot slot(rawSlot);

  std::map<std::string, std::string> failed;                   // unit, reason
  std::vector<std::pair<std::string, std::string>> started;  // unit, job path
  for (const auto& unit : units) {
    CallError error;
    sd_bus_message* rawReply = nullptr;
    int r = sd_bus_call_method(bus, kService, kManagerPath, kManager, "StartUnit", error.get(), &rawReply, "ss",
                               unit.c_str(), "replace");
    const Message reply(rawReply);
    const char* job = nullptr;
    if (r >= 0) r = sd_bus_message_read(rawReply, "o", &job);
    if (r < 0) {
      failed.emplace(unit, error.error(r).text());
      continue;
    }
    // A call holds back every other message until its reply: no JobRemoved has been handled yet.
    jobs.emplace(job, std::nullopt);
    started.emplace_back(unit, job);
  }
  for (const auto& [unit, job] : started) {
    while (!jobs.at(job)) {
      if (auto failure = step(bus)) return Failures::failure(std::move(*failure));
    }
  }

  for (const auto& [unit, job] : started) {
    const std::string& jobResult = *jobs.at(job);
    const auto path = unitPath(unit);
    if (!path) return Failures::failure(path.error());
    std::string active;
    if (auto failure = waitForEnd(bus, *path, &active)) return Failures::failure(std::move(*failure));
    if (jobResult == "done" && active != "failed") continue;
    // A service says best what went wrong; other kinds of unit have only the job's word.
    std::string result;
    if (!readString(bus, *path, kServiceUnit, "Result", &result) && result != "success") {
      failed.emplace(unit, result);
    } else {
      failed.emplace(unit, jobResult == "done" ? "failed" : jobResult);
    }
  }

  std::vector<UnitFailure> failures;
  for (const auto& unit : units) {
    if (const auto it = failed.find(unit); it != failed.end()) failures.push_back({unit, it->second});
  }
  return failures;
}

}  // namespace vorn::tools

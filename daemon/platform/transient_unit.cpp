#include "platform/transient_unit.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/unique_fd.h"

namespace vorn::platform {
namespace {

constexpr char kSystemd[] = "org.freedesktop.systemd1";
constexpr char kManagerPath[] = "/org/freedesktop/systemd1";
constexpr char kManager[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnit[] = "org.freedesktop.systemd1.Unit";
constexpr char kService[] = "org.freedesktop.systemd1.Service";

// Once the unit has ended, the rest of its output is read for at most this long: systemd lets its
// copy of the pipe go when it lets the unit go, and nothing of the tool is left to write.
constexpr int kTailMilliseconds = 5000;

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusRef = std::unique_ptr<sd_bus, BusUnref>;
using MessageRef = std::unique_ptr<sd_bus_message, MessageUnref>;

bool holdsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A name no other run of this or another instance of the daemon has.
std::string unitName(const std::string& prefix) {
  static std::atomic<unsigned> counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(now.tv_sec) + "-" +
         std::to_string(counter.fetch_add(1)) + ".service";
}

int appendProperty(sd_bus_message* m, const UnitProperty& property) {
  int r = sd_bus_message_open_container(m, 'r', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", property.name.c_str());
  if (r < 0) return r;
  if (const auto* flag = std::get_if<bool>(&property.value)) {
    r = sd_bus_message_append(m, "v", "b", static_cast<int>(*flag));
  } else if (const auto* text = std::get_if<std::string>(&property.value)) {
    r = sd_bus_message_append(m, "v", "s", text->c_str());
  } else if (const auto* number = std::get_if<std::uint64_t>(&property.value)) {
    r = sd_bus_message_append(m, "v", "t", *number);
  } else if (const auto* texts = std::get_if<std::vector<std::string>>(&property.value)) {
    r = sd_bus_message_open_container(m, 'v', "as");
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
    for (const auto& item : *texts) {
      if (r >= 0) r = sd_bus_message_append(m, "s", item.c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
  } else if (const auto* list = std::get_if<UnitList>(&property.value)) {
    r = sd_bus_message_open_container(m, 'v', "(bas)");
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "bas");
    if (r >= 0) r = sd_bus_message_append(m, "b", static_cast<int>(list->allow));
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
    for (const auto& item : list->items) {
      if (r >= 0) r = sd_bus_message_append(m, "s", item.c_str());
    }
    for (int i = 0; i < 3 && r >= 0; ++i) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int appendExecStart(sd_bus_message* m, const std::string& path, const std::vector<std::string>& arguments) {
  int r = sd_bus_message_open_container(m, 'r', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", "ExecStart");
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sasb)");
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(sasb)");
  if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sasb");
  if (r >= 0) r = sd_bus_message_append(m, "s", path.c_str());
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
  if (r >= 0) r = sd_bus_message_append(m, "s", path.c_str());
  for (const auto& argument : arguments) {
    if (r >= 0) r = sd_bus_message_append(m, "s", argument.c_str());
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  // A failing status must not fail the unit's start: the tool's status is its answer.
  if (r >= 0) r = sd_bus_message_append(m, "b", 0);
  for (int i = 0; i < 4 && r >= 0; ++i) r = sd_bus_message_close_container(m);
  return r;
}

// The errno of a failed bus call: the error's own, or the call's.
int errnoOf(int r, const sd_bus_error& error) {
  const int fromError = sd_bus_error_get_errno(&error);
  return fromError > 0 ? fromError : -r;
}

// Starts the unit; answers the start job's object path through `job`.
int startUnit(sd_bus* bus, const std::string& name, const std::string& path, const std::vector<std::string>& arguments,
              const std::vector<UnitProperty>& properties, int output, std::string& job) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, kSystemd, kManagerPath, kManager, "StartTransientUnit");
  if (r < 0) return -r;
  MessageRef call(raw);
  r = sd_bus_message_append(call.get(), "ss", name.c_str(), "fail");
  if (r >= 0) r = sd_bus_message_open_container(call.get(), 'a', "(sv)");
  if (r >= 0) r = appendExecStart(call.get(), path, arguments);
  for (const auto& property : properties) {
    if (r >= 0) r = appendProperty(call.get(), property);
  }
  // Kept until this connection lets it go, so that its end can be read before it is collected.
  if (r >= 0) r = sd_bus_message_append(call.get(), "(sv)", "AddRef", "b", 1);
  if (r >= 0) r = sd_bus_message_append(call.get(), "(sv)", "CollectMode", "s", "inactive-or-failed");
  if (r >= 0) r = sd_bus_message_append(call.get(), "(sv)", "StandardOutputFileDescriptor", "h", output);
  if (r >= 0) r = sd_bus_message_append(call.get(), "(sv)", "StandardErrorFileDescriptor", "h", output);
  if (r >= 0) r = sd_bus_message_close_container(call.get());
  if (r >= 0) r = sd_bus_message_append(call.get(), "a(sa(sv))", 0);
  if (r < 0) return -r;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call(bus, call.get(), 0, &error, &reply);
  MessageRef replied(reply);
  if (r < 0) {
    const int code = errnoOf(r, error);
    sd_bus_error_free(&error);
    return code;
  }
  const char* jobPath = nullptr;
  if ((r = sd_bus_message_read(reply, "o", &jobPath)) < 0) return -r;
  job = jobPath;
  return 0;
}

// Where the unit stands: its start job gone, and the unit then inactive or failed.
struct Watch {
  std::string job;
  bool jobDone = false;
};

int onJobRemoved(sd_bus_message* message, void* watchPointer, sd_bus_error*) {
  auto& watch = *static_cast<Watch*>(watchPointer);
  uint32_t id = 0;
  const char* job = nullptr;
  if (sd_bus_message_read(message, "uo", &id, &job) >= 0 && watch.job == job) watch.jobDone = true;
  return 0;
}

// Whether the unit at `unitPath` has ended; fills `run.status` when it has.
bool ended(sd_bus* bus, const std::string& unitPath, ProcessRun& run, int& failure) {
  char* state = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_get_property_string(bus, kSystemd, unitPath.c_str(), kUnit, "ActiveState", &error, &state);
  if (r < 0) {
    failure = errnoOf(r, error);
    sd_bus_error_free(&error);
    return true;
  }
  const bool over = std::strcmp(state, "inactive") == 0 || std::strcmp(state, "failed") == 0;
  std::free(state);
  if (!over) return false;
  int32_t code = 0;
  int32_t status = 0;
  sd_bus_get_property_trivial(bus, kSystemd, unitPath.c_str(), kService, "ExecMainCode", nullptr, 'i', &code);
  sd_bus_get_property_trivial(bus, kSystemd, unitPath.c_str(), kService, "ExecMainStatus", nullptr, 'i', &status);
  // CLD_EXITED: an exit status; CLD_KILLED, CLD_DUMPED: the signal.
  run.status = status;
  return true;
}

// Reads what the pipe holds now; false once it has ended (or failed), true while it is open.
bool drain(int fd, ProcessRun& run) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      keepToolOutput(run, std::string_view(buffer, static_cast<size_t>(n)));
    } else if (n == 0 || errno != EINTR) {
      return n < 0 && errno == EAGAIN;
    }
  }
}

}  // namespace

bool systemdRuns() { return ::access("/run/systemd/system", F_OK) == 0; }

Result<ProcessRun> runInTransientUnit(const std::string& prefix, const std::string& path,
                                      const std::vector<std::string>& arguments,
                                      const std::vector<UnitProperty>& properties) {
  using Outcome = Result<ProcessRun>;
  // What a launch refuses: a NUL would cut an argument short; an executable that cannot be run
  // fails as its launch would.
  if (holdsNul(path)) return Outcome::failure(SystemError{EINVAL});
  for (const auto& argument : arguments) {
    if (holdsNul(argument)) return Outcome::failure(SystemError{EINVAL});
  }
  if (::access(path.c_str(), X_OK) != 0) return Outcome::failure(SystemError::last());

  sd_bus* raw = nullptr;
  if (int r = sd_bus_open_system(&raw); r < 0) return Outcome::failure(SystemError{-r});
  BusRef bus(raw);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Outcome::failure(SystemError::last());
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  // Only our end waits for nothing: the tool's end blocks as any pipe does, or a tool writing
  // faster than we read would fail with EAGAIN.
  if (::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) return Outcome::failure(SystemError::last());

  const std::string name = unitName(prefix);
  char* unitPathRaw = nullptr;
  if (int r = sd_bus_path_encode("/org/freedesktop/systemd1/unit", name.c_str(), &unitPathRaw); r < 0) {
    return Outcome::failure(SystemError{-r});
  }
  const std::string unitPath = unitPathRaw;
  std::free(unitPathRaw);

  Watch watch;
  // Signals wanted before the unit starts, so that none is missed.
  int r = sd_bus_match_signal(bus.get(), nullptr, kSystemd, kManagerPath, kManager, "JobRemoved", &onJobRemoved, &watch);
  if (r >= 0) {
    r = sd_bus_match_signal(bus.get(), nullptr, kSystemd, unitPath.c_str(), "org.freedesktop.DBus.Properties",
                            "PropertiesChanged", nullptr, nullptr);
  }
  if (r >= 0) r = sd_bus_call_method(bus.get(), kSystemd, kManagerPath, kManager, "Subscribe", nullptr, nullptr, "");
  if (r < 0) return Outcome::failure(SystemError{-r});
  if (int code = startUnit(bus.get(), name, path, arguments, properties, writeEnd.get(), watch.job)) {
    return Outcome::failure(SystemError{code});
  }
  writeEnd.reset();

  ProcessRun run;
  bool open = true;
  int failure = 0;
  for (;;) {
    while ((r = sd_bus_process(bus.get(), nullptr)) > 0) {
    }
    if (r < 0) return Outcome::failure(SystemError{-r});
    if (watch.jobDone && ended(bus.get(), unitPath, run, failure)) break;
    pollfd fds[2] = {{sd_bus_get_fd(bus.get()), static_cast<short>(sd_bus_get_events(bus.get())), 0},
                     {open ? readEnd.get() : -1, POLLIN, 0}};
    // The unit's state is asked again at least once a second, whatever signals come.
    if (::poll(fds, 2, 1000) < 0 && errno != EINTR) return Outcome::failure(SystemError::last());
    if (open && fds[1].revents != 0) open = drain(readEnd.get(), run);
  }
  if (failure != 0) return Outcome::failure(SystemError{failure});
  // Letting the unit go lets systemd close its copy of the pipe: the rest is read to its end.
  bus.reset();
  while (open) {
    pollfd fd{readEnd.get(), POLLIN, 0};
    if (::poll(&fd, 1, kTailMilliseconds) <= 0) break;
    open = drain(readEnd.get(), run);
  }
  return run;
}

}  // namespace vorn::platform

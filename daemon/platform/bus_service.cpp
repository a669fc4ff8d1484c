#include "platform/bus_service.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/memory.h"
#include "platform/unique_fd.h"
#include "platform/worker_pool.h"

namespace vorn::platform {
namespace {

constexpr char kBusName[] = "ai.vorn.helper";
constexpr char kObjectPath[] = "/ai/vorn/helper";
constexpr char kInterface[] = "ai.vorn.helper";

// Every error this service answers.
constexpr char kUnknownAction[] = "ai.vorn.helper.Error.UnknownAction";
constexpr char kUnhandledAction[] = "ai.vorn.helper.Error.UnhandledAction";
constexpr char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
constexpr char kLimitsExceeded[] = "org.freedesktop.DBus.Error.LimitsExceeded";
constexpr char kFailed[] = "org.freedesktop.DBus.Error.Failed";

// Once nothing has run for this long, freed memory goes back to the system.
constexpr uint64_t kIdleBeforeTrimMicroseconds = 200 * 1000;

// The bus drops a connection that sends a message above its size limit (32 MiB unless
// configured otherwise), which would end this service; a reply that large is refused instead.
constexpr std::size_t kMaxReplyBytes = 32 * 1024 * 1024 - 64 * 1024;

struct BusUnref {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct EventUnref {
  void operator()(sd_event* event) const { sd_event_unref(event); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessageRef = std::unique_ptr<sd_bus_message, MessageUnref>;

// D-Bus strings cannot carry U+0000; every other character goes through as it is.
std::string busString(std::string text) {
  for (std::size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', at)) {
    text.replace(at, 1, "\xEF\xBF\xBD");
  }
  return text;
}

void sendReply(sd_bus_message* call, const std::optional<Reply>& reply) {
  if (!reply) {
    sd_bus_reply_method_errorf(call, kFailed, "the action failed unexpectedly");
    return;
  }
  const std::string text = busString(reply->text);
  if (text.size() > kMaxReplyBytes) {
    sd_bus_reply_method_errorf(call, kLimitsExceeded, "reply too large for the bus");
    return;
  }
  int r = -1;
  switch (reply->kind) {
    case Reply::Kind::Result:
      r = sd_bus_reply_method_return(call, "s", text.c_str());
      break;
    case Reply::Kind::UnknownAction:
      r = sd_bus_reply_method_errorf(call, kUnknownAction, "%s", text.c_str());
      break;
    case Reply::Kind::UnhandledAction:
      r = sd_bus_reply_method_errorf(call, kUnhandledAction, "%s", text.c_str());
      break;
  }
  if (r < 0) sd_bus_reply_method_errorf(call, kFailed, "the reply could not be sent");
}

class Service {
 public:
  explicit Service(CallHandler& handler) : handler_(handler) {}

  int run() {
    sd_event* event = nullptr;
    sd_bus* bus = nullptr;
    if (sd_event_new(&event) < 0) return 1;
    event_.reset(event);
    if (sd_bus_open_system(&bus) < 0) return 1;
    bus_.reset(bus);
    wakeup_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeup_.valid()) return 1;

    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        // Admission is this service's to decide, so the bus library must not refuse anyone.
        SD_BUS_METHOD_WITH_NAMES("Perform", "ss", SD_BUS_PARAM(action) SD_BUS_PARAM(payload), "s",
                                 SD_BUS_PARAM(result), &Service::onPerform, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    if (sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL) < 0 ||
        sd_bus_set_exit_on_disconnect(bus, 1) < 0 ||
        sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "NameOwnerChanged", &Service::onNameOwnerChanged, this) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, kObjectPath, kInterface, kVtable, this) < 0 ||
        sd_event_add_io(event, nullptr, wakeup_.get(), EPOLLIN, &Service::onFinished, this) < 0 ||
        sd_bus_request_name(bus, kBusName, 0) < 0) {
      return 1;
    }
    const int r = sd_event_loop(event);
    return r < 0 ? 1 : r;
  }

 private:
  struct Call {
    MessageRef message;
    std::string action;
    std::string payload;
  };
  enum class Admission { Unknown, Asking, Admitted, Refused };
  struct Caller {
    Service* service = nullptr;
    std::string name;
    Admission admission = Admission::Unknown;
    std::deque<Call> waiting;
    MessageRef running;
    bool gone = false;
  };
  // What a worker hands back: an admission decision, or the reply to a caller's running call
  // (none when the action failed in a way it should not).
  struct Finished {
    std::string caller;
    std::optional<bool> admitted;
    std::optional<Reply> reply;
  };

  static int onPerform(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* action = nullptr;
    const char* payload = nullptr;
    int r = sd_bus_message_read(message, "ss", &action, &payload);
    if (r < 0) return r;
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr) return sd_bus_reply_method_errorf(message, kAccessDenied, "access denied");
    auto& service = *static_cast<Service*>(self);
    Caller& caller = service.callerNamed(sender);
    caller.waiting.push_back(Call{MessageRef(sd_bus_message_ref(message)), action, payload});
    service.pump(caller);
    return 1;
  }

  static int onNameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    auto& service = *static_cast<Service*>(self);
    if (name[0] == ':' && newOwner[0] == '\0') service.callerGone(name);
    return 0;
  }

  static int onProcessId(sd_bus_message* reply, void* callerPointer, sd_bus_error*) {
    Caller& caller = *static_cast<Caller*>(callerPointer);
    Service& service = *caller.service;
    uint32_t pid = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &pid) < 0 || pid == 0) {
      service.decided(caller, false);
      return 0;
    }
    service.started();
    service.pool_.submit([&service, name = caller.name, pid]() -> std::function<void()> {
      bool admitted = false;
      try {
        admitted = service.handler_.admit(static_cast<pid_t>(pid));
      } catch (...) {
      }
      return [&service, done = Finished{name, admitted, std::nullopt}]() mutable { service.finish(std::move(done)); };
    });
    return 0;
  }

  static int onFinished(sd_event_source*, int, uint32_t, void* self) {
    auto& service = *static_cast<Service*>(self);
    uint64_t count;
    [[maybe_unused]] auto ignored = ::read(service.wakeup_.get(), &count, sizeof count);
    std::deque<Finished> finished;
    {
      std::lock_guard lock(service.finishedMutex_);
      finished.swap(service.finished_);
    }
    for (auto& done : finished) {
      service.ended();
      auto it = service.callers_.find(done.caller);
      if (it == service.callers_.end()) continue;
      Caller& caller = *it->second;
      if (done.admitted) {
        service.decided(caller, *done.admitted);
      } else {
        sendReply(caller.running.get(), done.reply);
        caller.running.reset();
        service.pump(caller);
        service.forgetIfDone(caller);
      }
    }
    return 0;
  }

  void started() { ++inFlight_; }

  // When the last piece of work ends, a timer hands freed memory back unless work resumes first.
  void ended() {
    if (--inFlight_ > 0 || trimArmed_) return;
    if (sd_event_add_time_relative(event_.get(), nullptr, CLOCK_MONOTONIC, kIdleBeforeTrimMicroseconds, 0,
                                   &Service::onIdle, this) >= 0) {
      trimArmed_ = true;
    }
  }

  static int onIdle(sd_event_source*, uint64_t, void* self) {
    auto& service = *static_cast<Service*>(self);
    service.trimArmed_ = false;
    if (service.inFlight_ == 0) returnFreedMemory();
    return 0;
  }

  Caller& callerNamed(const std::string& name) {
    auto& slot = callers_[name];
    if (!slot) {
      slot = std::make_unique<Caller>();
      slot->name = name;
      slot->service = this;
    }
    return *slot;
  }

  void pump(Caller& caller) {
    if (caller.admission == Admission::Unknown) {
      askProcessId(caller);
      return;
    }
    if (caller.admission == Admission::Asking) return;
    while (!caller.running && !caller.waiting.empty()) {
      Call call = std::move(caller.waiting.front());
      caller.waiting.pop_front();
      if (caller.admission == Admission::Refused) {
        sd_bus_reply_method_errorf(call.message.get(), kAccessDenied, "access denied");
        continue;
      }
      if (auto instant = handler_.instantReply(call.action)) {
        sendReply(call.message.get(), instant);
        continue;
      }
      caller.running = std::move(call.message);
      started();
      pool_.submit([this, name = caller.name, action = std::move(call.action),
                    payload = std::move(call.payload)]() -> std::function<void()> {
        std::optional<Reply> reply;
        try {
          reply = handler_.perform(action, payload);
        } catch (...) {
        }
        return [this, done = Finished{name, std::nullopt, std::move(reply)}]() mutable { finish(std::move(done)); };
      });
    }
  }

  // The bus reports the caller's process; the lookup must not hold up this thread.
  void askProcessId(Caller& caller) {
    caller.admission = Admission::Asking;
    int r = sd_bus_call_method_async(bus_.get(), nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetConnectionUnixProcessID", &Service::onProcessId,
                                     &caller, "s", caller.name.c_str());
    if (r < 0) decided(caller, false);
  }

  void decided(Caller& caller, bool admitted) {
    caller.admission = admitted ? Admission::Admitted : Admission::Refused;
    pump(caller);
    forgetIfDone(caller);
  }

  void callerGone(const std::string& name) {
    auto it = callers_.find(name);
    if (it == callers_.end()) return;
    Caller& caller = *it->second;
    caller.gone = true;
    caller.waiting.clear();  // nobody is left to answer
    forgetIfDone(caller);
  }

  // A caller's record lives as long as something of it is in flight.
  void forgetIfDone(Caller& caller) {
    if (!caller.gone || caller.admission == Admission::Asking || caller.running) return;
    const std::string name = caller.name;
    callers_.erase(name);
  }

  void finish(Finished done) {
    {
      std::lock_guard lock(finishedMutex_);
      finished_.push_back(std::move(done));
    }
    const uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wakeup_.get(), &one, sizeof one);
  }

  CallHandler& handler_;
  std::unique_ptr<sd_event, EventUnref> event_;
  std::unique_ptr<sd_bus, BusUnref> bus_;
  UniqueFd wakeup_;
  std::unordered_map<std::string, std::unique_ptr<Caller>> callers_;
  std::mutex finishedMutex_;
  std::deque<Finished> finished_;
  std::size_t inFlight_ = 0;  // admissions and calls handed to workers and not yet answered
  bool trimArmed_ = false;
  // Last, so that its threads end before anything they use goes away.
  WorkerPool pool_;
};

}  // namespace

int serveOnSystemBus(CallHandler& handler) {
  keepAllocatorCompact();
  Service service(handler);
  return service.run();
}

}  // namespace vorn::platform

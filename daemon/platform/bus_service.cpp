#include "platform/bus_service.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/authority.h"
#include "platform/memory.h"
#include "platform/unique_fd.h"
#include "platform/worker_pool.h"

namespace vorn::platform {
namespace {

// The standard errors this service answers besides its own.
constexpr char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
constexpr char kInteractionRequired[] = "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired";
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
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
using MessageRef = std::unique_ptr<sd_bus_message, MessageUnref>;
using SlotRef = std::unique_ptr<sd_bus_slot, SlotUnref>;

// D-Bus strings cannot carry U+0000; every other character goes through as it is. A text without
// one is answered as it is: replies run to megabytes, and a copy would be touched for nothing.
const std::string& busString(const std::string& text, std::string& replaced) {
  std::size_t at = text.find('\0');
  if (at == std::string::npos) return text;
  replaced = text;
  for (; at != std::string::npos; at = replaced.find('\0', at)) replaced.replace(at, 1, "\xEF\xBF\xBD");
  return replaced;
}

// A call owed no reply has no message left to answer; replying to it is a no-op.
void replyError(sd_bus_message* call, const char* name, const char* text) {
  if (call != nullptr) sd_bus_reply_method_errorf(call, name, "%s", text);
}

class Service {
 public:
  Service(CallHandler& handler, const BusIdentity& identity) : handler_(handler), identity_(identity) {}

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
        // Admission and authorization are this service's to decide, so the bus library must not
        // refuse anyone.
        SD_BUS_METHOD_WITH_NAMES("Perform", "ss", SD_BUS_PARAM(action) SD_BUS_PARAM(payload), "s", SD_BUS_PARAM(result),
                                 &Service::onPerform, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    if (sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL) < 0 || sd_bus_set_exit_on_disconnect(bus, 1) < 0 ||
        sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "NameOwnerChanged", &Service::onNameOwnerChanged, this) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, identity_.objectPath, identity_.interface, kVtable, this) < 0 ||
        sd_event_add_io(event, nullptr, wakeup_.get(), EPOLLIN, &Service::onFinished, this) < 0 ||
        sd_bus_request_name(bus, identity_.busName, 0) < 0) {
      return 1;
    }
    const int r = sd_event_loop(event);
    return r < 0 ? 1 : r;
  }

 private:
  // One call of a caller. Its message is kept only while a reply is owed to it; the payload is
  // kept once, in the message or, for a call owed no reply, on its own, and only when the action
  // reads it.
  struct Call {
    MessageRef message;
    std::string action;
    std::string payload;
    // The payload inside `message`, read once: reading it again would check it all over again.
    std::string_view payloadInMessage;
    bool readsPayload = false;
    bool interactive = false;
  };
  enum class Admission { Unknown, Asking, Admitted, Refused };
  // Where the call at the front of a caller's queue stands.
  enum class Stage { Idle, Authorizing, WaitingForSlot, Running };
  struct Caller {
    Service* service = nullptr;
    std::string name;
    Admission admission = Admission::Unknown;
    CallerIdentity identity;
    std::deque<Call> calls;  // the front one is in progress unless the stage is Idle
    Stage stage = Stage::Idle;
    SlotRef authorizing;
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
    if (caller.calls.size() >= kMaxPendingCallsPerCaller) {
      // Answered from the message the bus library holds for this callback; nothing is kept.
      return sd_bus_reply_method_errorf(message, kLimitsExceeded, "too many pending calls");
    }
    Call call;
    call.action = action;
    call.readsPayload = service.handler_.readsPayload(call.action);
    call.interactive = sd_bus_message_get_allow_interactive_authorization(message) > 0;
    if (sd_bus_message_get_expect_reply(message) > 0) {
      call.message.reset(sd_bus_message_ref(message));
      call.payloadInMessage = payload;
    } else if (call.readsPayload) {
      call.payload = payload;
    }
    caller.calls.push_back(std::move(call));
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

  // The bus's own account of the caller: its process (for admission) and its user.
  static int onCredentials(sd_bus_message* reply, void* callerPointer, sd_bus_error*) {
    Caller& caller = *static_cast<Caller*>(callerPointer);
    Service& service = *caller.service;
    std::optional<uint32_t> pid;
    std::optional<uint32_t> uid;
    if (!sd_bus_message_is_method_error(reply, nullptr)) readCredentials(reply, pid, uid);
    if (!pid || *pid == 0 || !uid) {
      service.decided(caller, false);
      return 0;
    }
    caller.identity = CallerIdentity{*uid, static_cast<pid_t>(*pid)};
    service.started();
    service.pool_.submit([&service, name = caller.name, pid = *pid]() -> std::function<void()> {
      bool admitted = false;
      try {
        admitted = service.handler_.admit(static_cast<pid_t>(pid));
      } catch (...) {
      }
      return [&service, done = Finished{name, admitted, std::nullopt}]() mutable { service.finish(std::move(done)); };
    });
    return 0;
  }

  static void readCredentials(sd_bus_message* reply, std::optional<uint32_t>& pid, std::optional<uint32_t>& uid) {
    if (sd_bus_message_enter_container(reply, 'a', "{sv}") <= 0) return;
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(reply, "s", &key) < 0) return;
      uint32_t value = 0;
      if (std::strcmp(key, "ProcessID") == 0 || std::strcmp(key, "UnixUserID") == 0) {
        if (sd_bus_message_read(reply, "v", "u", &value) < 0) return;
        (key[0] == 'P' ? pid : uid) = value;
      } else if (sd_bus_message_skip(reply, "v") < 0) {
        return;
      }
      if (sd_bus_message_exit_container(reply) < 0) return;
    }
  }

  static int onAuthorized(sd_bus_message* reply, void* callerPointer, sd_bus_error*) {
    Caller& caller = *static_cast<Caller*>(callerPointer);
    Service& service = *caller.service;
    caller.authorizing.reset();
    const Authorization answer = authorizationOf(reply);
    if (answer == Authorization::Granted) {
      service.waitForSlot(caller);
      return 0;
    }
    Call& call = caller.calls.front();
    if (answer == Authorization::NeedsInteraction && !call.interactive) {
      service.refuse(caller, kInteractionRequired, "interactive authorization required");
    } else {
      service.refuse(caller, kAccessDenied, "not authorized");
    }
    caller.stage = Stage::Idle;
    service.pump(caller);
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
      if (!done.admitted) --service.running_;
      auto it = service.callers_.find(done.caller);
      if (it != service.callers_.end()) {
        Caller& caller = *it->second;
        if (done.admitted) {
          service.decided(caller, *done.admitted);
        } else {
          if (!caller.calls.empty()) service.sendReply(caller.calls.front().message.get(), done.reply);
          if (!caller.calls.empty()) caller.calls.pop_front();
          caller.stage = Stage::Idle;
          service.pump(caller);
          service.forgetIfDone(caller);
        }
      }
    }
    service.startWaiting();
    return 0;
  }

  void sendReply(sd_bus_message* call, const std::optional<Reply>& reply) {
    if (call == nullptr) return;
    if (!reply) {
      sd_bus_reply_method_errorf(call, kFailed, "the action failed unexpectedly");
      return;
    }
    std::string replaced;
    const std::string& text = busString(reply->text, replaced);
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
        r = sd_bus_reply_method_errorf(call, identity_.unknownActionError, "%s", text.c_str());
        break;
      case Reply::Kind::UnhandledAction:
        r = sd_bus_reply_method_errorf(call, identity_.unhandledActionError, "%s", text.c_str());
        break;
    }
    if (r < 0) sd_bus_reply_method_errorf(call, kFailed, "the reply could not be sent");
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

  // The payload of `call`: from its message while it has one, else the copy kept for it.
  static std::string_view payloadOf(const Call& call) {
    if (!call.readsPayload) return {};
    return call.message ? call.payloadInMessage : std::string_view(call.payload);
  }

  // Moves the caller's front call on as far as it can go without waiting.
  void pump(Caller& caller) {
    if (caller.admission == Admission::Unknown) {
      askCredentials(caller);
      return;
    }
    if (caller.admission == Admission::Asking) return;
    while (caller.stage == Stage::Idle && !caller.calls.empty()) {
      Call& call = caller.calls.front();
      if (caller.admission == Admission::Refused) {
        replyError(call.message.get(), kAccessDenied, "access denied");
        caller.calls.pop_front();
        continue;
      }
      if (auto instant = handler_.instantReply(call.action)) {
        sendReply(call.message.get(), instant);
        caller.calls.pop_front();
        continue;
      }
      // Root is authorized for everything without asking anyone, so it is served without polkit.
      const std::string authorization =
          caller.identity.uid == 0 ? std::string()
                                   : handler_.authorizationFor(call.action, payloadOf(call), caller.identity.uid);
      if (authorization.empty()) {
        waitForSlot(caller);
        return;
      }
      sd_bus_slot* slot = nullptr;
      if (askAuthorization(bus_.get(), &slot, caller.name, authorization, call.interactive, &Service::onAuthorized,
                           &caller)) {
        refuse(caller, kAccessDenied, "not authorized");
        continue;
      }
      caller.authorizing.reset(slot);
      caller.stage = Stage::Authorizing;
    }
  }

  // The caller's front call is refused for want of authorization, and the handler told.
  void refuse(Caller& caller, const char* errorName, const char* text) {
    Call& call = caller.calls.front();
    replyError(call.message.get(), errorName, text);
    handler_.refused(call.action, caller.identity, text);
    caller.calls.pop_front();
  }

  // The caller's front call may run: it does once one of the running places is free and every
  // call that became ready before it has had its turn.
  void waitForSlot(Caller& caller) {
    caller.stage = Stage::WaitingForSlot;
    ready_.push_back(caller.name);
    startWaiting();
  }

  void startWaiting() {
    while (running_ < kMaxRunningCalls && !ready_.empty()) {
      const std::string name = std::move(ready_.front());
      ready_.pop_front();
      auto it = callers_.find(name);
      if (it == callers_.end() || it->second->stage != Stage::WaitingForSlot) continue;
      start(*it->second);
    }
  }

  void start(Caller& caller) {
    Call& call = caller.calls.front();
    caller.stage = Stage::Running;
    ++running_;
    started();
    // The worker reads the payload where the call keeps it, in its message or its own copy,
    // instead of a copy of its own: the running call stays at the front of its caller's queue,
    // untouched, until its reply is sent.
    pool_.submit([this, name = caller.name, action = call.action, payload = payloadOf(call),
                  identity = caller.identity]() -> std::function<void()> {
      std::optional<Reply> reply;
      try {
        reply = handler_.perform(action, payload, identity);
      } catch (...) {
      }
      return [this, done = Finished{name, std::nullopt, std::move(reply)}]() mutable { finish(std::move(done)); };
    });
  }

  // The bus reports the caller's process and user; the lookup must not hold up this thread.
  void askCredentials(Caller& caller) {
    caller.admission = Admission::Asking;
    int r = sd_bus_call_method_async(bus_.get(), nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetConnectionCredentials", &Service::onCredentials,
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
    // Nobody is left to answer: a pending question to polkit is dropped with the waiting calls,
    // and only a running call is seen through.
    caller.authorizing.reset();
    if (caller.stage == Stage::Running) {
      caller.calls.erase(caller.calls.begin() + 1, caller.calls.end());
    } else {
      caller.calls.clear();
      caller.stage = Stage::Idle;
    }
    forgetIfDone(caller);
  }

  // A caller's record lives as long as something of it is in flight.
  void forgetIfDone(Caller& caller) {
    if (!caller.gone || caller.admission == Admission::Asking || caller.stage == Stage::Running) return;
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
  const BusIdentity identity_;
  std::unique_ptr<sd_event, EventUnref> event_;
  std::unique_ptr<sd_bus, BusUnref> bus_;
  UniqueFd wakeup_;
  std::unordered_map<std::string, std::unique_ptr<Caller>> callers_;
  std::deque<std::string> ready_;  // callers whose front call waits for a running place, in order
  std::size_t running_ = 0;        // calls handed to workers and not yet answered
  std::mutex finishedMutex_;
  std::deque<Finished> finished_;
  std::size_t inFlight_ = 0;  // admissions and calls handed to workers and not yet answered
  bool trimArmed_ = false;
  // Last, so that its threads end before anything they use goes away.
  WorkerPool pool_;
};

}  // namespace

int serveOnSystemBus(CallHandler& handler, const BusIdentity& identity) {
  keepAllocatorCompact();
  Service service(handler, identity);
  return service.run();
}

}  // namespace vorn::platform

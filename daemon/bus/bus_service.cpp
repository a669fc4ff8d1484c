#include "bus/bus_service.h"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "bus/authority.h"
#include "bus/byte_accounts.h"
#include "bus/fair_places.h"
#include "bus/worker_pool.h"
#include "platform/memory.h"
#include "platform/unique_fd.h"

namespace vorn::bus {
namespace {

using platform::Reply;
using platform::UniqueFd;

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
struct SourceUnref {
  void operator()(sd_event_source* source) const { sd_event_source_unref(source); }
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessageRef = std::unique_ptr<sd_bus_message, MessageUnref>;

// D-Bus strings cannot carry U+0000; every other character goes through as it is. A text without
// one is answered as it is: replies run to megabytes, and a copy would be touched for nothing.
const std::string& busString(const std::string& text, std::string& replaced) {
  std::size_t at = text.find('\0');
  if (at == std::string::npos) return text;
  replaced = text;
  for (; at != std::string::npos; at = replaced.find('\0', at)) replaced.replace(at, 1, "\xEF\xBF\xBD");
  return replaced;
}

// What a call costs to hold beyond its action and payload: the message's header fields and the
// service's own record of it.
constexpr std::size_t kCallOverheadBytes = 512;

// sd-bus calls back through C, and a worker's job ends at its thread's edge: nothing may be thrown
// out of either. Running out of memory is what gets there; the piece of work at hand is then lost,
// not the service, and `lost` is what a callback answers for it.
template <class Work>
int guarded(Work&& work, int lost = 0) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      return 0;
    } else {
      return work();
    }
  } catch (const std::exception&) {
    return lost;
  }
}

// A call owed no reply has no message left to answer; replying to it is a no-op.
void replyError(sd_bus_message* call, const char* name, const char* text) {
  if (call != nullptr) sd_bus_reply_method_errorf(call, name, "%s", text);
}

class Service {
 public:
  Service(CallHandler& handler, const BusIdentity& identity, const ServeOptions& options)
      : handler_(handler),
        identity_(identity),
        idleExitMicroseconds_(options.idleExitSeconds * 1000 * 1000),
        accounts_(kMaxHeldBytesPerUser),
        places_({kMaxRunningCalls, kMaxRunningCallsPerUser, kMaxAdmissionsPerUser}),
        questions_({kMaxBusQuestions, kMaxBusQuestionsPerUser, kMaxBusQuestionsPerUser}),
        pool_(kMaxRunningCalls) {
    // Every piece of work holds a place until the bus thread has taken its result, so these never
    // have to grow while a worker hands a result over.
    finished_.reserve(kMaxRunningCalls);
    delivered_.reserve(kMaxRunningCalls);
  }

  ServeOutcome run() {
    using Kind = ServeOutcome::Kind;
    if (pool_.threads() == 0) return {Kind::NoWorkers, pool_.error()};
    sd_event* event = nullptr;
    sd_bus* bus = nullptr;
    if (int r = sd_event_new(&event); r < 0) return {Kind::NoEventLoop, -r};
    event_.reset(event);
    wakeup_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeup_.valid()) return {Kind::NoEventLoop, errno};
    if (int r = sd_bus_open_system(&bus); r < 0) return {Kind::BusUnreachable, -r};
    bus_.reset(bus);

    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        // Admission and authorization are this service's to decide, so the bus library must not
        // refuse anyone.
        SD_BUS_METHOD_WITH_NAMES("Perform", "ss", SD_BUS_PARAM(action) SD_BUS_PARAM(payload), "s", SD_BUS_PARAM(result),
                                 &Service::onPerform, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    int r = sd_event_add_signal(event, nullptr, SIGTERM, &Service::onStopSignal, this);
    if (r >= 0) r = sd_event_add_signal(event, nullptr, SIGINT, &Service::onStopSignal, this);
    if (r >= 0) r = sd_event_add_io(event, nullptr, wakeup_.get(), EPOLLIN, &Service::onFinished, this);
    if (r >= 0) r = sd_event_now(event, CLOCK_MONOTONIC, &lastActivity_);
    if (r >= 0 && idleExitMicroseconds_ > 0) {
      sd_event_source* timer = nullptr;
      r = sd_event_add_time(event, &timer, CLOCK_MONOTONIC, lastActivity_ + idleExitMicroseconds_, 0,
                            &Service::onIdleCheck, this);
      idleTimer_.reset(timer);
    }
    if (r < 0) return {Kind::NoEventLoop, -r};
    r = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
    if (r >= 0) r = sd_bus_set_exit_on_disconnect(bus, 1);
    if (r >= 0) r = sd_bus_add_filter(bus, nullptr, &Service::onAnyMessage, this);
    if (r >= 0) {
      r = sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameOwnerChanged", &Service::onNameOwnerChanged, this);
    }
    if (r >= 0) r = sd_bus_add_object_vtable(bus, nullptr, identity_.objectPath, identity_.interface, kVtable, this);
    if (r < 0) return {Kind::BusUnreachable, -r};
    r = sd_bus_request_name(bus, identity_.busName, 0);
    if (r < 0) return {Kind::NameNotOwned, -r};
    r = sd_event_loop(event);
    if (r < 0) return {Kind::LoopFailed, -r};
    // sd-bus ends the loop with a non-zero code when the bus hangs up.
    if (r != 0) return {Kind::Disconnected, ECONNRESET};
    return {Kind::Stopped, 0};
  }

 private:
  // One call of a caller. Its message is kept only while a reply is owed to it; the payload is
  // kept once, in the message or, for a call owed no reply, on its own, and only when the action
  // reads it. Whatever is kept is charged to the caller's user until the call is let go.
  struct Call {
    MessageRef message;
    std::string action;
    // The handler's row for `action`, found once as the call arrives.
    const ActionRow* row = nullptr;
    std::string payload;
    // The payload inside `message`, read once: reading it again would check it all over again.
    std::string_view payloadInMessage;
    bool readsPayload = false;
    bool interactive = false;
    ByteAccounts::Charge charge;
  };
  // Unknown: nothing asked yet; Identifying: the bus is asked (or about to be) for the caller's
  // process and user; Admitting: the admission check waits for a place or runs.
  enum class Admission { Unknown, Identifying, Admitting, Admitted, Refused };
  // Where the call at the front of a caller's queue stands.
  enum class Stage { Idle, Authorizing, WaitingForSlot, Running };
  struct Caller {
    std::string name;
    Admission admission = Admission::Unknown;
    bool identified = false;
    CallerIdentity identity;
    std::deque<Call> calls;  // the front one is in progress unless the stage is Idle
    Stage stage = Stage::Idle;
    // The polkit action the front call needs, while it is Authorizing.
    std::string authorization;
    // Whether a question to the bus or polkit about this caller is awaited right now.
    bool asked = false;
    bool gone = false;
  };
  // A question awaited from the bus or polkit; the reply's slot owns it.
  struct Question {
    Service* service;
    FairPlaces::Claim claim;
  };
  // What a worker hands back for the place it held: an admission decision, or the reply to a
  // caller's running call (none when the action failed in a way it should not).
  struct Finished {
    FairPlaces::Claim claim;
    std::optional<bool> admitted;
    std::optional<Reply> reply;
  };

  // Leaving: the name goes first, so that the bus sends new calls to the next instance, and the
  // service ends once the release is confirmed (whatever the bus routed here before it is then
  // in hand) and every call received is answered.
  static int onStopSignal(sd_event_source*, const signalfd_siginfo*, void* self) {
    static_cast<Service*>(self)->leave();
    return 0;
  }

  // Every message, calls and the answers to this service's own questions, counts as activity.
  static int onAnyMessage(sd_bus_message*, void* self, sd_bus_error*) {
    static_cast<Service*>(self)->markActivity();
    return 0;
  }

  void markActivity() { sd_event_now(event_.get(), CLOCK_MONOTONIC, &lastActivity_); }

  static int onIdleCheck(sd_event_source* source, uint64_t now, void* self) {
    auto& service = *static_cast<Service*>(self);
    if (service.leaving_) return 0;
    const uint64_t deadline = service.lastActivity_ + service.idleExitMicroseconds_;
    if (now >= deadline && service.quiet()) {
      service.leave();
      return 0;
    }
    sd_event_source_set_time(source, now >= deadline ? now + service.idleExitMicroseconds_ : deadline);
    sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
    return 0;
  }

  // No call of any caller waiting or running, and no admission running.
  bool quiet() const {
    if (inFlight_ > 0) return false;
    for (const auto& [name, caller] : callers_) {
      if (!caller->calls.empty()) return false;
    }
    return true;
  }

  void leave() {
    if (leaving_) return;
    leaving_ = true;
    if (idleTimer_) sd_event_source_set_enabled(idleTimer_.get(), SD_EVENT_OFF);
    // Checked after every event from now on; a post source that cannot be had leaves the check to
    // the places below that end a call.
    sd_event_add_post(event_.get(), nullptr, &Service::onAfterEvent, this);
    if (sd_bus_release_name_async(bus_.get(), nullptr, identity_.busName, &Service::onReleased, this) < 0) {
      released_ = true;
    }
    endIfDone();
  }

  static int onReleased(sd_bus_message*, void* self, sd_bus_error*) {
    auto& service = *static_cast<Service*>(self);
    service.released_ = true;
    service.endIfDone();
    return 0;
  }

  static int onAfterEvent(sd_event_source*, void* self) {
    static_cast<Service*>(self)->endIfDone();
    return 0;
  }

  void endIfDone() {
    if (leaving_ && released_ && quiet()) sd_event_exit(event_.get(), 0);
  }

  static int onPerform(sd_bus_message* message, void* self, sd_bus_error*) {
    return guarded([&] { return static_cast<Service*>(self)->arrived(message); }, -ENOMEM);
  }

  int arrived(sd_bus_message* message) {
    const char* action = nullptr;
    const char* payload = nullptr;
    int r = sd_bus_message_read(message, "ss", &action, &payload);
    if (r < 0) return r;
    const char* sender = sd_bus_message_get_sender(message);
    if (sender == nullptr) return sd_bus_reply_method_errorf(message, kAccessDenied, "access denied");
    Caller& caller = callerNamed(sender);
    if (caller.calls.size() >= kMaxPendingCallsPerCaller) return refuseForLimits(message);
    Call call;
    call.action = action;
    call.row = handler_.find(call.action);
    call.readsPayload = handler_.readsPayload(call.row);
    call.interactive = sd_bus_message_get_allow_interactive_authorization(message) > 0;
    const bool owedReply = sd_bus_message_get_expect_reply(message) > 0;
    const std::size_t payloadBytes = owedReply || call.readsPayload ? std::strlen(payload) : 0;
    auto charge = accounts_.charge(caller.identified ? std::optional(caller.identity.uid) : std::nullopt,
                                   kCallOverheadBytes + call.action.size() + payloadBytes);
    if (!charge) return refuseForLimits(message);
    call.charge = std::move(*charge);
    if (owedReply) {
      call.message.reset(sd_bus_message_ref(message));
      call.payloadInMessage = payload;
    } else if (call.readsPayload) {
      call.payload = payload;
    }
    caller.calls.push_back(std::move(call));
    pump(caller);
    return 1;
  }

  // Answered from the message the bus library holds for this callback; nothing is kept.
  static int refuseForLimits(sd_bus_message* message) {
    return sd_bus_reply_method_errorf(message, kLimitsExceeded, "too many pending calls");
  }

  static int onNameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    if (name[0] != ':' || newOwner[0] != '\0') return 0;
    return guarded([&] { static_cast<Service*>(self)->callerGone(name); });
  }

  static void destroyQuestion(void* question) { delete static_cast<Question*>(question); }

  // The bus's own account of the caller: its process (for admission) and its user.
  static int onCredentials(sd_bus_message* reply, void* questionPointer, sd_bus_error*) {
    const Question& question = *static_cast<Question*>(questionPointer);
    Service& service = *question.service;
    service.questions_.release(question.claim);
    return guarded([&] {
      if (Caller* caller = service.callerFound(question.claim.caller)) {
        caller->asked = false;
        service.identified(*caller, reply);
      }
      service.startQuestions();
    });
  }

  void identified(Caller& caller, sd_bus_message* reply) {
    std::optional<uint32_t> pid;
    std::optional<uint32_t> uid;
    if (!sd_bus_message_is_method_error(reply, nullptr)) readCredentials(reply, pid, uid);
    if (!pid || *pid == 0 || !uid) {
      decided(caller, false);
      return;
    }
    caller.identity = CallerIdentity{*uid, static_cast<pid_t>(*pid)};
    caller.identified = true;
    // What arrived before the user was known moves to the user's account; what does not fit there
    // is refused as it would have been at arrival.
    std::deque<Call> kept;
    for (Call& call : caller.calls) {
      if (accounts_.transfer(call.charge, *uid)) {
        kept.push_back(std::move(call));
      } else if (call.message) {
        refuseForLimits(call.message.get());
      }
    }
    caller.calls.swap(kept);
    caller.admission = Admission::Admitting;
    places_.wait({caller.name, *uid, true});
    startWaiting();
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

  static int onAuthorized(sd_bus_message* reply, void* questionPointer, sd_bus_error*) {
    const Question& question = *static_cast<Question*>(questionPointer);
    Service& service = *question.service;
    service.questions_.release(question.claim);
    return guarded([&] {
      Caller* caller = service.callerFound(question.claim.caller);
      if (caller != nullptr && caller->stage == Stage::Authorizing) {
        caller->asked = false;
        service.authorized(*caller, authorizationOf(reply));
      }
      service.startQuestions();
    });
  }

  void authorized(Caller& caller, Authorization answer) {
    if (answer == Authorization::Granted) {
      waitForSlot(caller);
      return;
    }
    refuseUnauthorized(caller, answer);
    pump(caller);
  }

  // The one place where polkit's refusal of a caller's front call is answered, and the handler told.
  void refuseUnauthorized(Caller& caller, Authorization answer) {
    Call& call = caller.calls.front();
    const bool interactionNeeded = answer == Authorization::NeedsInteraction && !call.interactive;
    const char* text = interactionNeeded ? "interactive authorization required" : "not authorized";
    replyError(call.message.get(), interactionNeeded ? kInteractionRequired : kAccessDenied, text);
    handler_.refused(call.action, caller.identity, text);
    caller.calls.pop_front();
    caller.stage = Stage::Idle;
  }

  static int onFinished(sd_event_source*, int, uint32_t, void* self) {
    auto& service = *static_cast<Service*>(self);
    uint64_t count;
    [[maybe_unused]] auto ignored = ::read(service.wakeup_.get(), &count, sizeof count);
    {
      std::lock_guard lock(service.finishedMutex_);
      service.delivered_.swap(service.finished_);
    }
    // Each piece of work is guarded on its own, so that one lost to a shortage of memory does not
    // keep the places of the others.
    for (auto& done : service.delivered_) {
      service.places_.release(done->claim);
      service.ended();
      guarded([&] { service.finished(*done); });
    }
    service.delivered_.clear();
    return guarded([&] { service.startWaiting(); });
  }

  void finished(Finished& done) {
    Caller* caller = callerFound(done.claim.caller);
    if (caller == nullptr) return;
    if (done.admitted) {
      decided(*caller, *done.admitted);
      return;
    }
    if (!caller->calls.empty()) sendReply(caller->calls.front().message.get(), done.reply);
    if (!caller->calls.empty()) caller->calls.pop_front();
    caller->stage = Stage::Idle;
    pump(*caller);
    forgetIfDone(*caller);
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
    markActivity();
    if (--inFlight_ > 0 || trimArmed_) return;
    if (sd_event_add_time_relative(event_.get(), nullptr, CLOCK_MONOTONIC, kIdleBeforeTrimMicroseconds, 0,
                                   &Service::onIdle, this) >= 0) {
      trimArmed_ = true;
    }
  }

  static int onIdle(sd_event_source*, uint64_t, void* self) {
    auto& service = *static_cast<Service*>(self);
    service.trimArmed_ = false;
    if (service.inFlight_ == 0) platform::returnFreedMemory();
    return 0;
  }

  Caller& callerNamed(const std::string& name) {
    auto& slot = callers_[name];
    if (!slot) {
      slot = std::make_unique<Caller>();
      slot->name = name;
    }
    return *slot;
  }

  Caller* callerFound(const std::string& name) {
    auto it = callers_.find(name);
    return it == callers_.end() ? nullptr : it->second.get();
  }

  // The payload of `call`: from its message while it has one, else the copy kept for it.
  static std::string_view payloadOf(const Call& call) {
    if (!call.readsPayload) return {};
    return call.message ? call.payloadInMessage : std::string_view(call.payload);
  }

  // Moves the caller's front call on as far as it can go without waiting.
  void pump(Caller& caller) {
    if (caller.admission == Admission::Unknown) {
      caller.admission = Admission::Identifying;
      ask(caller, std::nullopt);
      return;
    }
    if (caller.admission == Admission::Identifying || caller.admission == Admission::Admitting) return;
    while (caller.stage == Stage::Idle && !caller.calls.empty()) {
      Call& call = caller.calls.front();
      if (caller.admission == Admission::Refused) {
        replyError(call.message.get(), kAccessDenied, "access denied");
        caller.calls.pop_front();
        continue;
      }
      if (auto instant = handler_.instantReply(call.row, call.action)) {
        sendReply(call.message.get(), instant);
        caller.calls.pop_front();
        continue;
      }
      // Root is authorized for everything without asking anyone, so it is served without polkit.
      std::string authorization =
          caller.identity.uid == 0 ? std::string()
                                   : handler_.authorizationFor(call.row, payloadOf(call), caller.identity.uid);
      if (authorization.empty()) {
        waitForSlot(caller);
        return;
      }
      caller.authorization = std::move(authorization);
      caller.stage = Stage::Authorizing;
      ask(caller, caller.identity.uid);
    }
  }

  // The caller's next question (its credentials, or its front call's authorization) waits for
  // its turn among the questions awaited from the bus.
  void ask(Caller& caller, std::optional<uint32_t> uid) {
    questions_.wait({caller.name, uid, false});
    startQuestions();
  }

  void startQuestions() {
    while (auto claim = questions_.next()) {
      Caller* caller = callerFound(claim->caller);
      if (caller != nullptr && !caller->asked && caller->admission == Admission::Identifying) {
        askCredentials(*caller, std::move(*claim));
      } else if (caller != nullptr && !caller->asked && caller->stage == Stage::Authorizing) {
        askAuthorizationFor(*caller, std::move(*claim));
      } else {
        questions_.release(*claim);
      }
    }
  }

  // Hands `question` to the slot of the reply awaited for it, which then lives on its own.
  static void awaitReply(sd_bus_slot* slot, std::unique_ptr<Question> question) {
    sd_bus_slot_set_destroy_callback(slot, &Service::destroyQuestion);
    question.release();
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
  }

  // The bus reports the caller's process and user; the lookup must not hold up this thread.
  void askCredentials(Caller& caller, FairPlaces::Claim claim) {
    auto question = std::make_unique<Question>(Question{this, std::move(claim)});
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_call_method_async(bus_.get(), &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetConnectionCredentials", &Service::onCredentials,
                                     question.get(), "s", caller.name.c_str());
    if (r < 0) {
      questions_.release(question->claim);
      decided(caller, false);
      return;
    }
    caller.asked = true;
    awaitReply(slot, std::move(question));
  }

  void askAuthorizationFor(Caller& caller, FairPlaces::Claim claim) {
    auto question = std::make_unique<Question>(Question{this, std::move(claim)});
    sd_bus_slot* slot = nullptr;
    if (askAuthorization(bus_.get(), &slot, caller.name, caller.authorization, caller.calls.front().interactive,
                         &Service::onAuthorized, question.get())) {
      questions_.release(question->claim);
      refuseUnauthorized(caller, Authorization::Denied);
      pump(caller);
      return;
    }
    caller.asked = true;
    awaitReply(slot, std::move(question));
  }

  // The caller's front call may run: it does once a place is free for it (see FairPlaces).
  void waitForSlot(Caller& caller) {
    caller.stage = Stage::WaitingForSlot;
    places_.wait({caller.name, caller.identity.uid, false});
    startWaiting();
  }

  void startWaiting() {
    while (auto claim = places_.next()) {
      Caller* caller = callerFound(claim->caller);
      if (caller != nullptr && claim->limited && caller->admission == Admission::Admitting) {
        startAdmission(*caller, std::move(*claim));
      } else if (caller != nullptr && !claim->limited && caller->stage == Stage::WaitingForSlot) {
        start(*caller, std::move(*claim));
      } else {
        places_.release(*claim);
      }
    }
  }

  // Hands `job` to a worker; false, with the place given back, when it cannot be queued. What the
  // job leaves unset when it is lost to a shortage of memory tells the bus thread so.
  template <class Job>
  bool submit(std::unique_ptr<Finished>& done, Job job) {
    try {
      pool_.submit([this, raw = done.get(), job = std::move(job)]() mutable {
        guarded([&] { job(*raw); });
        deliver(raw);
      });
    } catch (const std::bad_alloc&) {
      places_.release(done->claim);
      return false;
    }
    done.release();
    started();
    return true;
  }

  void startAdmission(Caller& caller, FairPlaces::Claim claim) {
    // Refused unless the check answers.
    auto done = std::make_unique<Finished>(Finished{std::move(claim), false, std::nullopt});
    const bool submitted = submit(
        done, [this, pid = caller.identity.pid](Finished& result) { result.admitted = handler_.admit(pid); });
    if (!submitted) decided(caller, false);
  }

  void start(Caller& caller, FairPlaces::Claim claim) {
    Call& call = caller.calls.front();
    caller.stage = Stage::Running;
    auto done = std::make_unique<Finished>(Finished{std::move(claim), std::nullopt, std::nullopt});
    // The worker reads the payload where the call keeps it, in its message or its own copy,
    // instead of a copy of its own: the running call stays at the front of its caller's queue,
    // untouched, until its reply is sent.
    const bool submitted = submit(done, [this, row = call.row, action = call.action, payload = payloadOf(call),
                                         identity = caller.identity](Finished& result) {
      result.reply = handler_.perform(row, action, payload, identity);
    });
    if (!submitted) {
      replyError(call.message.get(), kFailed, "the action failed unexpectedly");
      caller.calls.pop_front();
      caller.stage = Stage::Idle;
      pump(caller);
    }
  }

  void decided(Caller& caller, bool admitted) {
    caller.admission = admitted ? Admission::Admitted : Admission::Refused;
    pump(caller);
    forgetIfDone(caller);
  }

  void callerGone(const std::string& name) {
    Caller* caller = callerFound(name);
    if (caller == nullptr) return;
    caller->gone = true;
    // Nobody is left to answer: its waiting turns and calls go, and only a running call is seen
    // through. A question already sent is still awaited, and its answer then dropped, so that
    // the count of awaited replies stays true to the bus's.
    places_.forget(name);
    questions_.forget(name);
    if (caller->stage == Stage::Running) {
      caller->calls.erase(caller->calls.begin() + 1, caller->calls.end());
    } else {
      caller->calls.clear();
      caller->stage = Stage::Idle;
    }
    forgetIfDone(*caller);
  }

  // A caller's record lives as long as its running call reads the payload the record keeps.
  void forgetIfDone(Caller& caller) {
    if (!caller.gone || caller.stage == Stage::Running) return;
    const std::string name = caller.name;
    callers_.erase(name);
  }

  // Runs on a worker: needs no memory, since finished_ has room for every place.
  void deliver(Finished* done) {
    {
      std::lock_guard lock(finishedMutex_);
      finished_.push_back(std::unique_ptr<Finished>(done));
    }
    const uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wakeup_.get(), &one, sizeof one);
  }

  CallHandler& handler_;
  const BusIdentity identity_;
  const uint64_t idleExitMicroseconds_;  // 0: never
  uint64_t lastActivity_ = 0;            // CLOCK_MONOTONIC, of the last message or end of work
  bool leaving_ = false;                  // the name is being given up
  bool released_ = false;                 // the bus has confirmed it (or cannot be asked)
  std::unique_ptr<sd_event, EventUnref> event_;
  std::unique_ptr<sd_event_source, SourceUnref> idleTimer_;
  std::unique_ptr<sd_bus, BusUnref> bus_;
  UniqueFd wakeup_;
  std::unordered_map<std::string, std::unique_ptr<Caller>> callers_;
  ByteAccounts accounts_;
  FairPlaces places_;     // for calls and admissions that run on a worker
  FairPlaces questions_;  // for replies awaited from the bus and polkit
  std::mutex finishedMutex_;
  std::vector<std::unique_ptr<Finished>> finished_;
  std::vector<std::unique_ptr<Finished>> delivered_;  // taken from finished_ on the bus thread
  std::size_t inFlight_ = 0;  // admissions and calls handed to workers and not yet answered
  bool trimArmed_ = false;
  // Last, so that its threads end before anything they use goes away.
  WorkerPool pool_;
};

}  // namespace

ServeOutcome serveOnSystemBus(CallHandler& handler, const BusIdentity& identity, const ServeOptions& options) {
  // The event loop takes these signals through a descriptor; blocked here, before any worker
  // thread inherits the mask, they are never delivered to a thread that would die of them.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  platform::keepAllocatorCompact();
  Service service(handler, identity, options);
  return service.run();
}

}  // namespace vorn::bus

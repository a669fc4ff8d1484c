#pragma once

#include <cstddef>
#include <cstdint>

#include "bus/call_handler.h"

namespace vorn::bus {

/// The names under which a service appears on the bus, and its own error names.
struct BusIdentity {
  const char* busName;
  const char* objectPath;
  const char* interface;
  /// For Reply::Kind::UnknownAction and Reply::Kind::UnhandledAction.
  const char* unknownActionError;
  const char* unhandledActionError;
};

/// At most this many calls of one caller wait or run; the next is refused with
/// org.freedesktop.DBus.Error.LimitsExceeded.
inline constexpr std::size_t kMaxPendingCallsPerCaller = 64;
/// At most this many bytes of calls (their messages, or the payloads kept for them) are held for
/// one user, whatever the calls wait for; a call that would pass it is refused at arrival with
/// LimitsExceeded and nothing of it is kept. Callers whose user the bus has not told yet share
/// one such budget until it has.
inline constexpr std::size_t kMaxHeldBytesPerUser = 8 * 1024 * 1024;
/// At most this many pieces of work (calls, and admissions of new callers) run at once, in all;
/// the rest wait their turn in order of readiness.
inline constexpr std::size_t kMaxRunningCalls = 16;
/// Of those places, one user holds at most this many, so that others always find room ...
inline constexpr std::size_t kMaxRunningCallsPerUser = 8;
/// ... and at most this many for admissions, which read a whole information property list.
inline constexpr std::size_t kMaxAdmissionsPerUser = 2;
/// At most this many questions to the bus and to polkit are awaited at once (the bus refuses a
/// connection more than 128 pending replies), and at most this many of them for one user; the
/// rest wait their turn in order.
inline constexpr std::size_t kMaxBusQuestions = 64;
inline constexpr std::size_t kMaxBusQuestionsPerUser = 8;

/// How long a service may stay with nothing to do.
struct ServeOptions {
  /// With no call running or waiting and no message for this many seconds, the service gives up
  /// its name, answers what arrived meanwhile and ends; 0 keeps it for good.
  std::uint64_t idleExitSeconds = 60;
};

/// How serving ended. `error` is the errno of the call that failed, where one did.
struct ServeOutcome {
  enum class Kind {
    Stopped,         // told to stop (SIGTERM, SIGINT) or idle; every call received was answered
    NoWorkers,       // not one worker thread could be made
    NoEventLoop,     // the event loop or its sources could not be made
    BusUnreachable,  // the system bus could not be reached
    NameNotOwned,    // the bus name could not be had (EEXIST: another process owns it)
    Disconnected,    // the bus ended the connection
    LoopFailed,      // the event loop failed while serving
  };
  Kind kind = Kind::Stopped;
  int error = 0;
};

/// Owns `identity.busName` on the system bus and serves `Perform(ss) -> s` on its object and
/// interface to every caller that `handler` admits; a refused caller gets
/// org.freedesktop.DBus.Error.AccessDenied "access denied". Before a call runs, its caller is
/// authorized for the call's authorization: root always, anyone else when polkit says so, asked
/// without blocking (refused: AccessDenied "not authorized"; possible only with an
/// authentication the call did not allow: InteractiveAuthorizationRequired). Calls of one caller
/// are answered in order; different callers are served at the same time, on a fixed set of
/// kMaxRunningCalls threads made at start.
///
/// On SIGTERM or SIGINT, or once idle for `options.idleExitSeconds`, it gives up the name first
/// (the bus then starts another instance for new calls), answers every call it has received,
/// those that arrive before the bus confirms the release included, and returns Stopped once none
/// is left. Blocks SIGTERM and SIGINT in the calling thread, before any worker is made.
ServeOutcome serveOnSystemBus(CallHandler& handler, const BusIdentity& identity, const ServeOptions& options);

}  // namespace vorn::bus

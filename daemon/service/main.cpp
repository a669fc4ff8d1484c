// The daemon's entry: its command line, its one setting, and the words and exit status (sysexits.h)
// of a start that fails. Under systemd, standard error is the unit's journal.

#include <sysexits.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "bus/bus_service.h"
#include "bus_contract.h"
#include "platform/system_error.h"
#include "service/helper.h"

namespace contract = vorn::service::BusContract;

namespace {

using vorn::bus::ServeOutcome;

// The program's name, which prefixes usage and error lines; it is the same text as the bus name.
constexpr char kName[] = "ai.vorn.helper";

// Past a day of idling an administrator means "never", which 0 says.
constexpr std::uint64_t kMaxIdleExitSeconds = 86400;

int help() {
  std::fputs("usage: ai.vorn.helper [--help | --version]\n"
             "\n"
             "The privileged helper of the Vorn maintenance application. It serves the name\n"
             "ai.vorn.helper on the D-Bus system bus, which starts it on the first call (through\n"
             "systemd where systemd runs); it is not started by hand.\n"
             "\n"
             "Environment:\n"
             "  VORN_IDLE_EXIT_SEC  seconds without calls after which it ends (default 60; 0: never)\n"
             "\n"
             "It ends, once every call it received is answered, on SIGTERM or SIGINT.\n"
             "See ai.vorn.helper(8).\n",
             stdout);
  // Help text lost to a failed flush, such as on a closed or full standard output, yields EX_IOERR
  // rather than success.
  return std::fflush(stdout) == 0 ? EX_OK : EX_IOERR;
}

int version() {
  std::fputs("ai.vorn.helper " VORN_VERSION "\n", stdout);
  return std::fflush(stdout) == 0 ? EX_OK : EX_IOERR;
}

// VORN_IDLE_EXIT_SEC: decimal seconds, at most a day; unset or empty means the default.
std::optional<std::uint64_t> idleExitSeconds() {
  const char* text = std::getenv("VORN_IDLE_EXIT_SEC");
  // An unset or empty value falls back to the default in `ServeOptions` itself, so the default
  // lives in one place.
  if (text == nullptr || *text == '\0') return vorn::bus::ServeOptions{}.idleExitSeconds;
  std::uint64_t seconds = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    // Any sign, space or other non-digit rejects the value, so "-1", " 5" and "5s" are all
    // configuration errors.
    if (*c < '0' || *c > '9') return std::nullopt;
    seconds = seconds * 10 + static_cast<std::uint64_t>(*c - '0');
    // Checking after every digit keeps the value far from overflow. A long digit string is
    // rejected as soon as it passes 86400: "86401" and "999999" both fail at their fifth digit.
    if (seconds > kMaxIdleExitSeconds) return std::nullopt;
  }
  return seconds;
}

int failed(const char* what, int error, int status) {
  // Prints "ai.vorn.helper: what: error text" on standard error and returns the given exit status
  // for `main` to pass on.
  std::fprintf(stderr, "%s: %s: %s\n", kName, what, vorn::platform::SystemError{error}.text().c_str());
  return status;
}

int statusOf(const ServeOutcome& outcome) {
  using Kind = ServeOutcome::Kind;
  // Maps each outcome to a sysexits code: missing OS resources give EX_OSERR, bus problems
  // EX_UNAVAILABLE and a broken loop EX_SOFTWARE.
  switch (outcome.kind) {
    case Kind::Stopped: return EX_OK;
    case Kind::NoWorkers: return failed("cannot make a worker thread", outcome.error, EX_OSERR);
    case Kind::NoEventLoop: return failed("cannot make the event loop", outcome.error, EX_OSERR);
    case Kind::BusUnreachable: return failed("cannot connect to the system bus", outcome.error, EX_UNAVAILABLE);
    case Kind::NameNotOwned:
      // EEXIST: another process serves the name; there is nothing for this one to do.
      return failed("cannot own the bus name ai.vorn.helper", outcome.error,
                    outcome.error == EEXIST ? EX_TEMPFAIL : EX_UNAVAILABLE);
    case Kind::Disconnected: return failed("the system bus ended the connection", outcome.error, EX_UNAVAILABLE);
    case Kind::LoopFailed: return failed("the event loop failed", outcome.error, EX_SOFTWARE);
  }
  // Reached only for a kind value outside the listed enumerators.
  return EX_SOFTWARE;
}

}  // namespace

int main(int argc, char** argv) {
  // Any command line other than a single --help, -h or --version is a usage error, so extra
  // arguments after a valid option are rejected too.
  if (argc > 1) {
    const std::string_view option = argv[1];
    if (argc == 2 && (option == "--help" || option == "-h")) return help();
    if (argc == 2 && option == "--version") return version();
    std::fprintf(stderr, "%s: unknown argument %s\nusage: ai.vorn.helper [--help | --version]\n", kName, argv[1]);
    return EX_USAGE;
  }
  const auto idle = idleExitSeconds();
  if (!idle) {
    std::fprintf(stderr, "%s: VORN_IDLE_EXIT_SEC must be a number of seconds from 0 to %llu\n", kName,
                 static_cast<unsigned long long>(kMaxIdleExitSeconds));
    // An invalid setting ends the start before the bus is touched.
    return EX_CONFIG;
  }
  vorn::service::Helper helper;
  const vorn::bus::BusIdentity identity{contract::busName, contract::objectPath,
                                             contract::interface, contract::unknownActionError,
                                             contract::unhandledActionError};
  // Serving runs until the service ends, and its outcome becomes the process exit status.
  return statusOf(vorn::bus::serveOnSystemBus(helper, identity, vorn::bus::ServeOptions{*idle}));
}

// vornctl: calls the privileged helper the way the application does, from a terminal or a script.
// The command line is read in options.cpp, the replies judged in verdict.cpp, the exit statuses
// are in exit_status.h, and vornctl(1) tells all of it to users.
//
// vornctl is started once per call, so it keeps to the C library and sd-bus: C streams, plain
// buffers, nothing of the C++ runtime to load and bind at every start (it is linked --as-needed).

#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent.h"
#include "bus_contract.h"
#include "exit_status.h"
#include "i18n.h"
#include "json_text.h"
#include "options.h"
#include "start_watch.h"
#include "verdict.h"

namespace contract = vorn::service::BusContract;

namespace {

using namespace vornctl;

constexpr const char* kUsageText =
    N_("usage: vornctl [OPTION...] [--] ACTION [PAYLOAD]\n"
       "       vornctl [OPTION...] --stdin [--] ACTION\n"
       "       vornctl --help | --version\n");

bool flushed(std::FILE* stream) { return std::fflush(stream) == 0 && std::ferror(stream) == 0; }

int usage(const Options& options) {
  if (options.problem != nullptr) {
    std::fprintf(stderr, "vornctl: %s%s%s\n", _(options.problem), options.culprit != nullptr ? " " : "",
                 options.culprit != nullptr ? options.culprit : "");
  }
  std::fputs(_(kUsageText), stderr);
  return kUsage;
}

int help() {
  std::fputs(_(kUsageText), stdout);
  std::fputs(_("\n"
             "Calls ACTION of the Vorn privileged helper (ai.vorn.helper) on the system bus and\n"
             "prints its result. The payload is PAYLOAD, or standard input with --stdin.\n"
             "\n"
             "  -h, --help            print this text and exit\n"
             "      --version         print the versions of vornctl and of the helper's protocol\n"
             "                        and exit\n"
             "      --stdin           read the payload from standard input\n"
             "      --no-ask-password do not ask for an administrator's password\n"
             "      --json=MODE       print JSON results pretty (indented) or short (as received);\n"
             "                        pretty when standard output is a terminal\n"
             "\n"
             "Actions: version, purge, periodic, resetUserPermissions, quarantineSystemLeftovers,\n"
             "listQuarantines, restoreQuarantine, deleteQuarantine, registerApproval.\n"
             "\n"
             "Exit status: 0 the action succeeded; 1 the action answered a failure (the result is\n"
             "still printed) or another error; 64 usage error; 69 the bus or the helper cannot be\n"
             "reached; 77 refused (access denied, not authorized). See vornctl(1).\n"),
             stdout);
  return flushed(stdout) ? kSucceeded : kFailed;
}

// Two numbers: the package's version, and the version of the helper's protocol this vornctl
// speaks, which is what the helper's "version" action answers.
int version() {
  std::fputs("vornctl " VORN_VERSION "\n", stdout);
  std::printf(_("protocol %s of ai.vorn.helper (what \"vornctl version\" prints when the helper speaks it)\n"),
              contract::protocolVersion);
  return flushed(stdout) ? kSucceeded : kFailed;
}

// Standard input, read to its end in large blocks and ended by a NUL: requests run to hundreds of
// kilobytes. Null when it cannot be read or held. The caller frees it.
char* readStandardInput() {
  // Room reserved up front is only address space until it is written; growing step by step
  // would instead copy the text each time into memory touched for the first time.
  std::size_t capacity = std::size_t{1} << 20;
  std::size_t size = 0;
  char* text = static_cast<char*>(std::malloc(capacity));
  while (text != nullptr) {
    size += std::fread(text + size, 1, capacity - 1 - size, stdin);
    if (size < capacity - 1) break;  // the end, or an error
    char* larger = static_cast<char*>(std::realloc(text, capacity * 2));
    if (larger == nullptr) std::free(text);
    text = larger;
    capacity *= 2;
  }
  if (text == nullptr || std::ferror(stdin) != 0) {
    std::free(text);
    return nullptr;
  }
  text[size] = '\0';
  return text;
}

int unreachable(int error) {
  std::fprintf(stderr, _("vornctl: cannot reach the system bus: %s\n"), std::strerror(error));
  return kUnreachable;
}

int printResult(const char* action, const char* result, JsonStyle style) {
  const Span reply{result, std::strlen(result)};
  if (style == JsonStyle::Automatic) style = ::isatty(STDOUT_FILENO) == 1 ? JsonStyle::Pretty : JsonStyle::Short;
  if (style == JsonStyle::Pretty && isJson(reply)) {
    printPretty(reply, stdout);
  } else {
    std::fwrite(reply.data, 1, reply.size, stdout);
  }
  // An empty result (purge's, on success) prints nothing, not an empty line.
  if (reply.size > 0) std::fputc('\n', stdout);
  if (!flushed(stdout)) {
    std::fputs(_("vornctl: cannot write the result\n"), stderr);
    return kFailed;
  }
  return replyIsFailure(action, reply) ? kFailed : kSucceeded;
}

std::uint64_t monotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

int keepReply(sd_bus_message* reply, void* into, sd_bus_error*) {
  *static_cast<sd_bus_message**>(into) = sd_bus_message_ref(reply);
  return 0;
}

// How often, and for how long after the call was sent, the helper's unit is looked at while no
// reply has come: the bus's own activation time-out (25 s) answers after that.
constexpr std::uint64_t kWatchEveryMicroseconds = 500 * 1000;
constexpr std::uint64_t kWatchForMicroseconds = 30 * 1000 * 1000;

// Sends `call` and waits for its reply, which it answers (null when the bus failed, with `r` its
// error). Where systemd starts the helper, a start that fails meanwhile ends the wait with
// `failure` filled.
sd_bus_message* awaitReply(sd_bus* bus, sd_bus_message* call, std::uint64_t sent, int& r, bool& startFailed,
                           StartFailure& failure) {
  sd_bus_message* reply = nullptr;
  // The helper's tools run as long as they need; so does the wait for them.
  r = sd_bus_call_async(bus, nullptr, call, &keepReply, &reply, UINT64_MAX);
  bool watching = systemdRuns();
  std::uint64_t nextLook = sent + kWatchEveryMicroseconds;
  while (r >= 0 && reply == nullptr) {
    r = sd_bus_process(bus, nullptr);
    if (r != 0) continue;
    const std::uint64_t now = monotonicMicroseconds();
    if (watching && now >= nextLook) {
      if (startFailedSince(bus, sent, now, failure)) {
        startFailed = true;
        return nullptr;
      }
      watching = now - sent < kWatchForMicroseconds;
      nextLook = now + kWatchEveryMicroseconds;
    }
    const std::uint64_t later = monotonicMicroseconds();
    r = sd_bus_wait(bus, !watching ? UINT64_MAX : nextLook > later ? nextLook - later : 0);
  }
  return reply;
}

int perform(const Options& options, const char* payload, bool interactive) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) return unreachable(-r);

  sd_bus_message* call = nullptr;
  r = sd_bus_message_new_method_call(bus, &call, contract::busName, contract::objectPath, contract::interface,
                                     contract::method);
  if (r >= 0) r = sd_bus_message_append(call, "ss", options.action, payload);
  // Where polkit wants an administrator's password, it asks our agent, and the call waits for
  // the answer; without the flag it answers "interactive authorization required" at once.
  if (r >= 0) r = sd_bus_message_set_allow_interactive_authorization(call, interactive ? 1 : 0);
  if (r < 0) {
    std::fprintf(stderr, _("vornctl: cannot make this call: %s\n"), std::strerror(-r));
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return kFailed;
  }

  bool startFailed = false;
  StartFailure failure{};
  const std::uint64_t sent = monotonicMicroseconds();
  sd_bus_message* reply = awaitReply(bus, call, sent, r, startFailed, failure);
  const sd_bus_error* error = reply != nullptr ? sd_bus_message_get_error(reply) : nullptr;
  // The bus may answer a failed start with an error of its own; the unit tells what happened.
  if (error != nullptr && systemdRuns() && startFailedSince(bus, sent, monotonicMicroseconds(), failure)) {
    startFailed = true;
  }
  int status = kSucceeded;
  if (startFailed) {
    std::fprintf(stderr,
                 "vornctl: the helper could not start: ai.vorn.helper.service failed (%s, status %d); see "
                 "journalctl -u ai.vorn.helper.service\n",
                 failure.result, failure.status);
    status = kUnreachable;
  } else if (reply == nullptr) {
    status = unreachable(r < 0 ? -r : ECONNRESET);
  } else if (error != nullptr) {
    std::fprintf(stderr, "vornctl: %s (%s)\n", error->message != nullptr ? error->message : "", error->name);
    status = statusOfError(error->name);
  } else {
    const char* result = nullptr;
    if (sd_bus_message_read(reply, "s", &result) < 0) {
      std::fputs(_("vornctl: the reply carries no result\n"), stderr);
      status = kFailed;
    } else {
      status = printResult(options.action, result, options.json);
    }
  }
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Texts and the character set of the user's locale; numbers stay as JSON writes them.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  bindtextdomain("vornctl", VORN_LOCALE_DIR);
  textdomain("vornctl");
  const Options options = parseOptions(argc, argv);
  switch (options.request) {
    case Request::Help: return help();
    case Request::Version: return version();
    case Request::Usage: return usage(options);
    case Request::Call: break;
  }

  char* input = nullptr;
  if (options.readStdin) {
    input = readStandardInput();
    if (input == nullptr) {
      std::fputs(_("vornctl: cannot read standard input\n"), stderr);
      return kFailed;
    }
  }
  // Asked only at a terminal, where someone can answer: a script gets a refusal instead.
  const bool interactive = options.askPassword && ::isatty(STDIN_FILENO) == 1;
  TextAgent agent;
  if (interactive && !agent.start()) {
    std::fputs(_("vornctl: warning: the authentication agent pkttyagent could not be started\n"), stderr);
  }
  const int status = perform(options, input != nullptr ? input : options.payload, interactive);
  agent.stop();
  std::free(input);
  return status;
}

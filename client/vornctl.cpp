// vornctl: calls the privileged helper the way the application does, from a terminal or a script.
// The command line is read in options.cpp, the replies judged in verdict.cpp, the exit statuses
// are in exit_status.h, and vornctl(1) tells all of it to users.
//
// vornctl is started once per call, so it keeps to the C library and sd-bus: C streams, plain
// buffers, nothing of the C++ runtime to load and bind at every start (it is linked --as-needed).

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent.h"
#include "bus_contract.h"
#include "exit_status.h"
#include "json_text.h"
#include "options.h"
#include "verdict.h"

namespace contract = vorn::service::BusContract;

namespace {

using namespace vornctl;

constexpr const char* kUsageText =
    "usage: vornctl [OPTION...] [--] ACTION [PAYLOAD]\n"
    "       vornctl [OPTION...] --stdin [--] ACTION\n"
    "       vornctl --help | --version\n";

bool flushed(std::FILE* stream) { return std::fflush(stream) == 0 && std::ferror(stream) == 0; }

int usage(const Options& options) {
  if (options.problem != nullptr) {
    std::fprintf(stderr, "vornctl: %s%s%s\n", options.problem, options.culprit != nullptr ? " " : "",
                 options.culprit != nullptr ? options.culprit : "");
  }
  std::fputs(kUsageText, stderr);
  return kUsage;
}

int help() {
  std::fputs(kUsageText, stdout);
  std::fputs("\n"
             "Calls ACTION of the Vorn privileged helper (ai.vorn.helper) on the system bus and\n"
             "prints its result. The payload is PAYLOAD, or standard input with --stdin.\n"
             "\n"
             "  -h, --help            print this text and exit\n"
             "      --version         print the version of vornctl and exit\n"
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
             "reached; 77 refused (access denied, not authorized). See vornctl(1).\n",
             stdout);
  return flushed(stdout) ? kSucceeded : kFailed;
}

int version() {
  std::fputs("vornctl " VORN_VERSION "\n", stdout);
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
  std::fprintf(stderr, "vornctl: cannot reach the system bus: %s\n", std::strerror(error));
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
    std::fputs("vornctl: cannot write the result\n", stderr);
    return kFailed;
  }
  return replyIsFailure(action, reply) ? kFailed : kSucceeded;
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
    std::fprintf(stderr, "vornctl: cannot make this call: %s\n", std::strerror(-r));
    sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
    return kFailed;
  }

  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The helper's tools run as long as they need; so does the wait for them.
  r = sd_bus_call(bus, call, UINT64_MAX, &error, &reply);
  int status = kSucceeded;
  if (r < 0 && !sd_bus_error_is_set(&error)) {
    status = unreachable(-r);
  } else if (r < 0) {
    std::fprintf(stderr, "vornctl: %s (%s)\n", error.message != nullptr ? error.message : "", error.name);
    status = statusOfError(error.name);
  } else {
    const char* result = nullptr;
    if (sd_bus_message_read(reply, "s", &result) < 0) {
      std::fputs("vornctl: the reply carries no result\n", stderr);
      status = kFailed;
    } else {
      status = printResult(options.action, result, options.json);
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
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
      std::fputs("vornctl: cannot read standard input\n", stderr);
      return kFailed;
    }
  }
  // Asked only at a terminal, where someone can answer: a script gets a refusal instead.
  const bool interactive = options.askPassword && ::isatty(STDIN_FILENO) == 1;
  TextAgent agent;
  if (interactive && !agent.start()) {
    std::fputs("vornctl: warning: the authentication agent pkttyagent could not be started\n", stderr);
  }
  const int status = perform(options, input != nullptr ? input : options.payload, interactive);
  agent.stop();
  std::free(input);
  return status;
}

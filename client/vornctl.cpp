// vornctl: calls the privileged helper the way the application does.
//
//   vornctl ACTION [PAYLOAD]     the payload from the command line (empty when left out)
//   vornctl --stdin ACTION       the payload read whole from standard input
//   vornctl --help | --version
//
// Prints the result and a line feed on standard output and exits 0; prints the error message and
// a line feed on standard error and exits 1; exits 2 when the system bus cannot be reached, and
// 64 (EX_USAGE) when the command line is wrong.

#include <systemd/sd-bus.h>
#include <sysexits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus_contract.h"

namespace contract = vorn::service::BusContract;

namespace {

constexpr const char* kUsage =
    "usage: vornctl ACTION [PAYLOAD]\n"
    "       vornctl --stdin ACTION\n"
    "       vornctl --help | --version\n";

// vornctl is started once per call, so it keeps to the C library: C streams and plain buffers, no
// C++ runtime to load and bind at every start.
int usage() {
  std::fputs(kUsage, stderr);
  return EX_USAGE;
}

bool flushed(std::FILE* stream) { return std::fflush(stream) == 0 && std::ferror(stream) == 0; }

int help() {
  std::fputs(kUsage, stdout);
  std::fputs("\n"
             "Calls ACTION of the Vorn privileged helper (ai.vorn.helper) on the system bus and\n"
             "prints its result. The payload is PAYLOAD, or standard input with --stdin.\n"
             "\n"
             "Actions: version, purge, periodic, resetUserPermissions, quarantineSystemLeftovers,\n"
             "listQuarantines, restoreQuarantine, deleteQuarantine, registerApproval.\n"
             "\n"
             "Exit status: 0 result printed, 1 error reply, 2 bus unreachable, 64 usage error.\n",
             stdout);
  return flushed(stdout) ? 0 : 1;
}

int version() {
  std::fputs("vornctl " VORN_VERSION "\n", stdout);
  return flushed(stdout) ? 0 : 1;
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
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* action = nullptr;
  const char* payload = "";
  char* input = nullptr;
  // A first word starting with "--" is an option; action names never do.
  const bool option = argc >= 2 && std::strncmp(argv[1], "--", 2) == 0;
  if (option && argc == 2 && std::strcmp(argv[1], "--help") == 0) return help();
  if (option && argc == 2 && std::strcmp(argv[1], "--version") == 0) return version();
  if (option && !(argc == 3 && std::strcmp(argv[1], "--stdin") == 0)) return usage();
  if (option) {
    action = argv[2];
    input = readStandardInput();
    if (input == nullptr) {
      std::fputs("vornctl: cannot read standard input\n", stderr);
      return 1;
    }
    payload = input;
  } else if (argc == 2 || argc == 3) {
    action = argv[1];
    if (argc == 3) payload = argv[2];
  } else {
    return usage();
  }

  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) return unreachable(-r);

  sd_bus_message* call = nullptr;
  r = sd_bus_message_new_method_call(bus, &call, contract::busName, contract::objectPath,
                                     contract::interface, contract::method);
  if (r >= 0) r = sd_bus_message_append(call, "ss", action, payload);
  // As the application does: where polkit wants an administrator's password, the session's
  // authentication agent may ask for it, and the call waits for the answer.
  if (r >= 0) r = sd_bus_message_set_allow_interactive_authorization(call, 1);
  if (r < 0) {
    std::fprintf(stderr, "vornctl: cannot send this call: %s\n", std::strerror(-r));
    return 1;
  }

  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The helper's tools run as long as they need; so does the wait for them.
  r = sd_bus_call(bus, call, UINT64_MAX, &error, &reply);
  int status = 0;
  if (r < 0) {
    if (!sd_bus_error_is_set(&error)) return unreachable(-r);
    std::fprintf(stderr, "%s\n", error.message != nullptr ? error.message : error.name);
    status = 1;
  } else {
    const char* result = nullptr;
    if (sd_bus_message_read(reply, "s", &result) < 0) {
      std::fputs("vornctl: the reply carries no result\n", stderr);
      status = 1;
    } else {
      std::fputs(result, stdout);
      std::fputc('\n', stdout);
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  std::free(input);
  if (status == 0 && !flushed(stdout)) status = 1;
  return status;
}

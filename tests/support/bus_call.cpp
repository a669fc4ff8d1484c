// A caller for the tests that run as another user: makes calls of Perform and prints, one line
// per call, "ok RESULT" or "ERROR-NAME MESSAGE".
//
//   bus_call [--interactive] ACTION PAYLOAD [ACTION PAYLOAD...]
//       the calls in order on one connection; --interactive lets polkit ask for authentication.
//   bus_call --connect-then-exec PROGRAM ACTION PAYLOAD [ACTION PAYLOAD...]
//       connects to the bus, then this process becomes PROGRAM (run as "PROGRAM --stdin version",
//       waiting for standard input) while a child makes the calls on the connection it made: the
//       bus reports PROGRAM's process as the caller.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bus_contract.h"
#include "traffic_log.h"

namespace contract = vorn::service::BusContract;

namespace {

std::string perform(sd_bus* bus, const std::string& action, const std::string& payload, bool interactive) {
  sd_bus_message* call = nullptr;
  sd_bus_message_new_method_call(bus, &call, contract::busName, contract::objectPath,
                                 contract::interface, contract::method);
  sd_bus_message_append(call, "ss", action.c_str(), payload.c_str());
  if (interactive) sd_bus_message_set_allow_interactive_authorization(call, 1);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call(bus, call, UINT64_MAX, &error, &reply);
  std::string line;
  if (r < 0) {
    line = std::string(error.name != nullptr ? error.name : "?") + " " +
           (error.message != nullptr ? error.message : std::strerror(-r));
  } else {
    const char* text = nullptr;
    sd_bus_message_read(reply, "s", &text);
    line = std::string("ok ") + (text != nullptr ? text : "");
  }
  vorn::test::logTraffic(action, payload, r < 0 ? std::nullopt : std::optional(line.substr(3)));
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return line;
}

int callAll(sd_bus* bus, char** pairs, int count, bool interactive) {
  for (int i = 0; i + 1 < count; i += 2) {
    std::printf("%s\n", perform(bus, pairs[i], pairs[i + 1], interactive).c_str());
  }
  std::fflush(stdout);
  return 0;
}

std::string executableOf(pid_t pid) {
  char buffer[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

int connectThenExec(const char* program, char** pairs, int count) {
  // The bus learns a connection's process from the socket, as it was when connect() was called.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "/run/dbus/system_bus_socket");
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return 2;
  const pid_t connector = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child > 0) {
    // This process becomes the genuine program, blocked on its standard input meanwhile.
    ::dup2(input[0], STDIN_FILENO);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(quiet, STDOUT_FILENO);
    ::execl(program, program, "--stdin", "version", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(input[0]);
  // /proc/PID/exe names the file a link such as /usr/bin/vornctl leads to.
  char* real = ::realpath(program, nullptr);
  const std::string executable = real != nullptr ? real : program;
  std::free(real);
  while (executableOf(connector) != executable) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0 || sd_bus_set_fd(bus, fd, fd) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    return 2;
  }
  callAll(bus, pairs, count, false);
  sd_bus_flush_close_unref(bus);
  ::close(input[1]);  // lets the genuine program go on and end
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--connect-then-exec") == 0) {
    return connectThenExec(argv[2], argv + 3, argc - 3);
  }
  bool interactive = false;
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--interactive") == 0) {
    interactive = true;
    first = 2;
  }
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return 2;
  const int status = callAll(bus, argv + first, argc - first, interactive);
  sd_bus_flush_close_unref(bus);
  return status;
}

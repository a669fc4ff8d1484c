// The daemon under the floods a local user can send. First, its memory under calls it need not
// keep: one caller sends one slow call and then 600 calls of 1 MiB each that are owed no reply;
// prints the daemon's resident memory when idle before, at the peak of the flood, and when idle
// again after every call has been answered. Then, for each attack on memory, threads, places and
// polkit (see attacks.cpp), its peak resident memory and threads, and the round trip of another
// user's "version" meanwhile.

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "command.h"
#include "daemon_process.h"
#include "fs.h"
#include "attacks.h"

using namespace std::chrono_literals;

namespace {

void send(sd_bus* bus, const char* action, const std::string& payload, bool expectReply) {
  sd_bus_message* message = nullptr;
  sd_bus_message_new_method_call(bus, &message, "ai.vorn.helper", "/ai/vorn/helper", "ai.vorn.helper", "Perform");
  sd_bus_message_append(message, "ss", action, payload.c_str());
  sd_bus_message_set_expect_reply(message, expectReply ? 1 : 0);
  sd_bus_send(bus, message, nullptr);
  sd_bus_message_unref(message);
  sd_bus_flush(bus);
}

}  // namespace

int main() {
  vorn::test::installStandIn("/usr/libexec/vorn-helper/periodic", "while [ ! -e /tmp/release ]; do sleep 0.05; done; echo slow");
  vorn::test::installStandIn("/usr/libexec/vorn-helper/purge", "echo purged");
  const auto daemon = vorn::test::DaemonProcess::find();
  if (daemon.pid <= 0) {
    std::fprintf(stderr, "the daemon does not answer\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);
  const long idle = daemon.residentKiB();

  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return 1;
  sd_bus_message* reply = nullptr;
  sd_bus_message* slow = nullptr;
  sd_bus_message_new_method_call(bus, &slow, "ai.vorn.helper", "/ai/vorn/helper", "ai.vorn.helper", "Perform");
  sd_bus_message_append(slow, "ss", "periodic", "");
  sd_bus_call_async(bus, nullptr, slow,
                    [](sd_bus_message* m, void* into, sd_bus_error*) {
                      *static_cast<sd_bus_message**>(into) = sd_bus_message_ref(m);
                      return 0;
                    },
                    &reply, UINT64_MAX);
  sd_bus_message_unref(slow);
  sd_bus_flush(bus);

  std::atomic<bool> flooding = true;
  std::atomic<long> peak = 0;
  std::thread watch([&] {
    while (flooding) {
      peak = std::max(peak.load(), daemon.residentKiB());
      std::this_thread::sleep_for(5ms);
    }
  });
  const std::string mebibyte(1024 * 1024, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 600; ++i) send(bus, "purge", mebibyte, false);
  // One sender's calls arrive in order: once this one is answered, the daemon has read the flood.
  sd_bus_error refused = SD_BUS_ERROR_NULL;
  sd_bus_message* marker = nullptr;
  sd_bus_message_new_method_call(bus, &marker, "ai.vorn.helper", "/ai/vorn/helper", "ai.vorn.helper", "Perform");
  sd_bus_message_append(marker, "ss", "version", "");
  sd_bus_call(bus, marker, UINT64_MAX, &refused, nullptr);
  sd_bus_message_unref(marker);
  const std::string markerError = refused.message != nullptr ? refused.message : "answered";
  sd_bus_error_free(&refused);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  flooding = false;
  watch.join();
  peak = std::max(peak.load(), daemon.residentKiB());

  vorn::test::writeFile("/tmp/release", "");
  while (reply == nullptr) {
    if (sd_bus_process(bus, nullptr) == 0) sd_bus_wait(bus, UINT64_MAX);
  }
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  std::this_thread::sleep_for(1s);
  const long after = daemon.residentKiB();

  std::printf("flood: 1 slow call, then 600 calls of 1 MiB owed no reply, read by the daemon in %.1f s; "
              "the next call: %s\n",
              seconds, markerError.c_str());
  std::printf("daemon resident memory: %.1f MiB idle before, %.1f MiB at the peak (goal: under 64 MiB), %.1f MiB idle "
              "after (goal: within 1 MiB of before; %+ld KiB)\n",
              idle / 1024.0, peak / 1024.0, after / 1024.0, after - idle);
  return runAttacks(daemon);
}

// What the daemon's life costs a caller, where no systemd runs (the booted tier prints the same
// figures under systemd, with the tools in transient units).
//
// From one admitted client: the median round trip of "purge" with a stand-in tool that exits at
// once, run as the daemon's child, against that of "version" (the difference is the tool's
// start and end); then the first call after an idle exit, the bus starting a new daemon for it,
// against a call to a running daemon.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bus_client.h"
#include "command.h"
#include "fs.h"
#include "timing.h"

using vorn::test::BusClient;

namespace {

constexpr int kCalls = 200;
constexpr int kActivations = 10;

double medianOfCalls(BusClient& client, const char* action, const char* expected) {
  std::vector<double> samples;
  for (int i = 0; i < kCalls; ++i) {
    samples.push_back(vorn::test::microsecondsOf([&] {
      if (client.perform(action).text != expected) std::fprintf(stderr, "%s: a wrong answer\n", action);
    }));
  }
  return vorn::test::medianOf(samples);
}

}  // namespace

int main() {
  vorn::test::installStandIn("/usr/libexec/vorn-helper/purge", "exit 0");
  BusClient client;
  client.perform("version");
  const double purge = medianOfCalls(client, "purge", "");
  const double version = medianOfCalls(client, "version", "5");
  std::printf("purge with a stand-in that exits at once, as a child: %.1f us (median of %d); version: %.1f us; "
              "the tool's share: %.1f us\n",
              purge, kCalls, version, purge - version);

  // Every daemon the bus starts from now on leaves after one idle second.
  const std::string activation = "/usr/share/dbus-1/system-services/ai.vorn.helper.service";
  std::string text = vorn::test::readFile(activation);
  const std::string exec = "Exec=/usr/libexec/ai.vorn.helper";
  text.replace(text.find(exec), exec.size(), "Exec=/usr/bin/env VORN_IDLE_EXIT_SEC=1 /usr/libexec/ai.vorn.helper");
  vorn::test::writeFile(activation, text);
  vorn::test::runCommand({"/usr/bin/busctl", "--system", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "ReloadConfig"});
  std::vector<double> first;
  std::vector<double> running;
  for (int i = 0; i < kActivations; ++i) {
    while (client.ownerPid() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.push_back(vorn::test::microsecondsOf([&] { client.perform("version"); }));
    running.push_back(vorn::test::microsecondsOf([&] { client.perform("version"); }));
  }
  std::printf("the first call after an idle exit, activation included: %.1f us (median of %d); "
              "the next call, to the running daemon: %.1f us\n",
              vorn::test::medianOf(first), kActivations, vorn::test::medianOf(running));
  return 0;
}

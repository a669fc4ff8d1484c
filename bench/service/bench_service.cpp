// The cost of admission and dispatch, and the daemon's memory under many calls.
//
// From one admitted client on one bus: the median round trip of "version" against that of
// org.freedesktop.DBus.Peer.Ping sent to the daemon itself (the same two bus hops, without
// admission or dispatch), and the daemon's resident memory after start, after 10,000 and after
// 100,000 calls.

#include <cstdio>
#include <string>
#include <vector>

#include "bus_client.h"
#include "daemon_process.h"
#include "timing.h"

using vorn::test::BusClient;

int main() {
  BusClient client;
  if (client.perform("version").text != "5") {
    std::fprintf(stderr, "the daemon does not answer version\n");
    return 1;
  }
  const auto daemon = vorn::test::DaemonProcess::find();
  const long afterStart = daemon.residentKiB();

  constexpr int kRounds = 20;
  constexpr int kPerRound = 1000;
  std::vector<double> version;
  std::vector<double> ping;
  // Alternating blocks, so that drift in the machine's load touches both alike.
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPerRound; ++i) version.push_back(vorn::test::microsecondsOf([&] { client.perform("version"); }));
    for (int i = 0; i < kPerRound; ++i) ping.push_back(vorn::test::microsecondsOf([&] { client.ping(); }));
  }
  const double versionMedian = vorn::test::medianOf(version);
  const double pingMedian = vorn::test::medianOf(ping);

  // Count every call the daemon has answered since it started.
  int calls = 1 + kRounds * kPerRound * 2;
  while (calls < 10000) client.perform("version"), ++calls;
  const long after10k = daemon.residentKiB();
  while (calls < 100000) client.perform("version"), ++calls;
  const long after100k = daemon.residentKiB();

  std::printf("version round trip, median of %d: %.1f us\n", kRounds * kPerRound, versionMedian);
  std::printf("Peer.Ping round trip, median of %d: %.1f us\n", kRounds * kPerRound, pingMedian);
  std::printf("ratio version / Ping: %.3f (goal: at most 1.15)\n", versionMedian / pingMedian);
  std::printf("daemon resident memory: %.1f MiB after start, %.1f MiB after 10,000 calls, %.1f MiB after 100,000 calls "
              "(goal: under 8 MiB)\n",
              afterStart / 1024.0, after10k / 1024.0, after100k / 1024.0);
  std::printf("growth between 10,000 and 100,000 calls: %ld KiB (goal: at most 256 KiB)\n", after100k - after10k);
  return 0;
}

// The cost of admission and dispatch, and the daemon's memory under many calls.
//
// From one admitted client on one bus: the median round trip of "version" against that of
// org.freedesktop.DBus.Peer.Ping sent to the daemon itself (the same two bus hops, without
// admission or dispatch), and the daemon's resident memory after start, after 10,000 and after
// 100,000 calls. Then the cost of authorization: the median round trip of "listQuarantines" on an
// empty store from an ordinary user whom polkit allows it, against the same call by root (which
// polkit is never asked about).

#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bus_client.h"
#include "daemon_process.h"
#include "other_user.h"
#include "timing.h"

using vorn::test::BusClient;

namespace {

constexpr int kListCalls = 2000;

// The median round trip of listQuarantines from this process; in a child that runs as user `uid`
// when it is not root. Answers -1 when a call was not answered rightly.
double medianListMicroseconds(uid_t uid) {
  int result[2];
  if (::pipe(result) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    double median = -1;
    if (uid == 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0)) {
      BusClient client;
      std::vector<double> samples;
      bool right = true;
      for (int i = 0; i < kListCalls; ++i) {
        samples.push_back(vorn::test::microsecondsOf([&] { right &= client.perform("listQuarantines").text == "{\"records\":[]}"; }));
      }
      if (right) median = vorn::test::medianOf(samples);
    }
    [[maybe_unused]] auto written = ::write(result[1], &median, sizeof median);
    _exit(0);
  }
  ::close(result[1]);
  double median = -1;
  if (::read(result[0], &median, sizeof median) != sizeof median) median = -1;
  ::close(result[0]);
  ::waitpid(child, nullptr, 0);
  return median;
}

}  // namespace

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
  std::printf("ratio version / Ping: %.3f (goal: at most 1.10)\n", versionMedian / pingMedian);
  std::printf("daemon resident memory: %.1f MiB after start, %.1f MiB after 10,000 calls, %.1f MiB after 100,000 calls "
              "(goal: under 8 MiB)\n",
              afterStart / 1024.0, after10k / 1024.0, after100k / 1024.0);
  std::printf("growth between 10,000 and 100,000 calls: %ld KiB (goal: at most 256 KiB)\n", after100k - after10k);

  // polkit allows the ordinary user; it is started by the first question and reads this then.
  vorn::test::writePolkitRules(vorn::test::polkitRule("ai.vorn.helper.quarantine", "YES"));
  const double asRoot = medianListMicroseconds(0);
  const double asUser = medianListMicroseconds(vorn::test::kOtherUid);
  if (asRoot < 0 || asUser < 0) {
    std::fprintf(stderr, "listQuarantines was not answered rightly\n");
    return 1;
  }
  std::printf("listQuarantines on an empty store, median of %d: %.1f us by an authorized ordinary user, %.1f us by "
              "root\n",
              kListCalls, asUser, asRoot);
  std::printf("ratio ordinary user / root: %.2f\n", asUser / asRoot);
  return 0;
}

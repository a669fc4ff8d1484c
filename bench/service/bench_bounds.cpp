// What a call leaves behind, under the attacks a local user can make: for each, the daemon's
// peak resident memory (its high-water mark, reset before each attack), and for the audit trail
// the bytes of the journal entry each call makes (composed in this process as the daemon does, as
// the sandbox has no journal). Then the time of a listing of 50,000 quarantines.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "async_caller.h"
#include "command.h"
#include "daemon_process.h"
#include "fs.h"
#include "platform/audit_facts.h"
#include "service/audit.h"

namespace {

using vorn::test::AsyncCaller;
using vorn::test::DaemonProcess;

const std::string kRoot = "/Library/Application Support/Vorn/Quarantine";

// The daemon's high-water mark of resident memory starts again from what it holds now.
void resetPeak(const DaemonProcess& daemon) {
  std::ofstream("/proc/" + std::to_string(daemon.pid) + "/clear_refs") << "5";
}

long peakKiB(const DaemonProcess& daemon) {
  std::ifstream status("/proc/" + std::to_string(daemon.pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Sends `count` calls of `action` with `payload`, each on a connection of its own and all at once,
// and waits for their answers; answers how long they took.
double callsAtOnce(int count, const char* action, const std::string& payload) {
  std::vector<std::unique_ptr<AsyncCaller>> callers;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    callers.push_back(std::make_unique<AsyncCaller>());
    callers.back()->call(action, payload);
  }
  for (auto& caller : callers) caller->answers(1);
  return seconds(start);
}

void report(const char* attack, const DaemonProcess& daemon, long before, double took) {
  std::printf("%-62s peak %7.1f MiB (+%.1f MiB over idle), %.2f s\n", attack, peakKiB(daemon) / 1024.0,
              (peakKiB(daemon) - before) / 1024.0, took);
}

// One attack: the peak while `attack` runs, from the memory the daemon holds when idle.
template <class Attack>
void measure(const char* name, const DaemonProcess& daemon, Attack attack) {
  // Once idle for 200 ms the daemon hands freed memory back: what it then holds is the start.
  callsAtOnce(1, "version", "");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long before = daemon.residentKiB();
  resetPeak(daemon);
  const double took = attack();
  report(name, daemon, before, took);
}

std::size_t journalBytes(const char* action, const vorn::platform::AuditFacts& facts) {
  const auto entry = vorn::service::Audit::entryForPerformed(action, facts, {1000, 4242});
  if (!entry) return 0;
  std::size_t bytes = 11 + entry->messageId.size() + 10 + 8 + entry->message.size();
  for (const auto& [name, value] : entry->fields) bytes += name.size() + 1 + value.size();
  return bytes;
}

std::string uuidFor(int n) {
  char text[37];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", n, n);
  return text;
}

// A quarantine written straight to disk, as an older version or an administrator may leave it.
void writeQuarantine(int n, const std::string& createdAt, const std::string& appName) {
  const std::string directory = kRoot + "/" + std::to_string(1700000000 + n) + "-" + uuidFor(n);
  ::mkdir(directory.c_str(), 0700);
  const std::string manifest = R"({"schema":"vorn.quarantine_manifest.v1","createdAt":")" + createdAt +
                               R"(","appBundleId":"com.example.app","appName":")" + appName +
                               R"(","moved":[{"from":"/Library/Caches/com.example.app/a","to":")" + directory +
                               R"(/U-a"}],"failed":[]})";
  vorn::test::writeFile(directory + "/manifest.json", manifest, 0600);
}

std::string timeOf(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "2024-%02d-%02dT%02d:%02d:%02dZ", 1 + n / 2678400 % 12, 1 + n / 86400 % 28,
                n / 3600 % 24, n / 60 % 60, n % 60);
  return text;
}

}  // namespace

int main() {
  const auto daemon = DaemonProcess::find();
  if (daemon.pid <= 0) {
    std::fprintf(stderr, "the daemon does not answer\n");
    return 1;
  }
  std::printf("daemon idle: %.1f MiB\n", daemon.residentKiB() / 1024.0);

  // The bus takes a message of at most 32 MiB, header included.
  const std::string largest = R"({"directory":")" + std::string(32 * 1024 * 1024 - 4096, 'a') + R"("})";
  std::printf("one call of the bus's largest size carries %.1f MiB "
              "(goal: the daemon lifted by at most that and 8 MiB)\n",
              largest.size() / 1048576.0);
  measure("restoreQuarantine, 32 MiB, owed a reply", daemon,
          [&] { return callsAtOnce(1, "restoreQuarantine", largest); });
  measure("deleteQuarantine, 32 MiB, owed a reply", daemon,
          [&] { return callsAtOnce(1, "deleteQuarantine", largest); });
  measure("quarantineSystemLeftovers, 32 MiB, owed no reply", daemon, [&] {
    AsyncCaller caller;
    const auto start = std::chrono::steady_clock::now();
    caller.callWithoutReply("quarantineSystemLeftovers", largest);
    caller.call("version");
    caller.answers(1);
    return seconds(start);
  });
  const std::string thirty = R"({"directory":")" + std::string(30 * 1024 * 1024, 'a') + R"("})";
  measure("10 restores of a 30 MiB directory, one after another", daemon, [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) callsAtOnce(1, "restoreQuarantine", thirty);
    return seconds(start);
  });

  std::string hostile;
  while (hostile.size() < 1024 * 1024) hostile += "\r\x1b[2J\n";
  hostile.resize(1024 * 1024);
  std::printf("journal bytes per call (goal: at most 4096): restore of a 30 MiB directory %zu, "
              "restore of a 1 MiB directory of control characters %zu, quarantining of a 1 MiB bundle id %zu\n",
              journalBytes("restoreQuarantine", {.error = "无效的隔离目录", .unreadPayloadBytes = thirty.size()}),
              journalBytes("restoreQuarantine", {.error = "无效的隔离目录", .quarantine = hostile}),
              journalBytes("quarantineSystemLeftovers", {.failed = 1, .quarantine = kRoot + "/1-" + uuidFor(1),
                                                         .bundleId = hostile}));

  // A tool that prints far more than is kept, and a home of 2,000 hard links 1,000 folders deep.
  vorn::test::installStandIn("/usr/libexec/vorn-helper/purge", "head -c 268435456 /dev/zero | tr '\\0' a");
  measure("purge printing 256 MiB", daemon, [&] { return callsAtOnce(1, "purge", ""); });
  vorn::test::writeFile("/etc/passwd",
                        vorn::test::readFile("/etc/passwd") + "tester:x:2001:2001::/home/tester:/usr/sbin/nologin\n");
  vorn::test::writeFile("/etc/group", vorn::test::readFile("/etc/group") + "tester:x:2001:\n");
  vorn::test::writeFile("/home/rootfile", "another account's file\n", 0644);
  vorn::test::makeDirectories("/home/tester", 0700);
  int level = ::open("/home/tester", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 1000 && level >= 0; ++i) {
    ::mkdirat(level, "deeper", 0755);
    const int next = ::openat(level, "deeper", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(level);
    level = next;
  }
  for (int i = 0; i < 2000 && level >= 0; ++i) {
    if (::linkat(AT_FDCWD, "/home/rootfile", level, ("link" + std::to_string(i)).c_str(), 0) != 0) break;
  }
  if (level >= 0) ::close(level);
  measure("resetUserPermissions of a home of 2,000 hard links (goal: 64 MiB)", daemon,
          [&] { return callsAtOnce(1, "resetUserPermissions", "2001"); });

  // The store: 50,000 small quarantines and 40 manifests with names of 1 MB, the newest.
  vorn::test::makeDirectories(kRoot, 0700);
  const auto writing = std::chrono::steady_clock::now();
  for (int i = 0; i < 50000; ++i) writeQuarantine(i, timeOf(i), "Example App");
  for (int i = 0; i < 40; ++i) writeQuarantine(50000 + i, "2025-01-01T00:00:" + std::to_string(10 + i) + "Z",
                                               std::string(1000 * 1000, static_cast<char>('a' + i % 26)));
  std::printf("store of 50,040 quarantines written in %.1f s\n", seconds(writing));
  std::vector<double> times;
  for (int i = 0; i < 3; ++i) times.push_back(callsAtOnce(1, "listQuarantines", ""));
  std::sort(times.begin(), times.end());
  std::printf("one listing of the store: median %.2f s of 3 (before this work: 2.2 s for 50,000)\n", times[1]);
  measure("one listing of the store", daemon, [&] { return callsAtOnce(1, "listQuarantines", ""); });
  measure("16 listings of the store at once (goal: under 128 MiB)", daemon,
          [&] { return callsAtOnce(16, "listQuarantines", ""); });
  // Without the large names, the listing holds as many small records as fit.
  for (int i = 0; i < 40; ++i) {
    const std::string directory = kRoot + "/" + std::to_string(1700000000 + 50000 + i) + "-" + uuidFor(50000 + i);
    vorn::test::removeAll(directory);
  }
  AsyncCaller caller;
  caller.call("listQuarantines");
  const std::string& answer = caller.answers(1).front();
  std::printf("a listing of 50,000 small quarantines answers %.2f MiB, %zu records\n", answer.size() / 1048576.0,
              static_cast<std::size_t>(std::count(answer.begin(), answer.end(), '{') - 1));
  measure("16 listings of 50,000 small quarantines at once", daemon,
          [&] { return callsAtOnce(16, "listQuarantines", ""); });
  return 0;
}

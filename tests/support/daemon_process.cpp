/*
 * Locates the daemon in /proc and reads its children, descriptors, memory and threads from there.
 * find first makes a bus call so that the daemon is running. It then takes the first numeric entry
 * whose exe link reads the helper's installed path. The other methods read through that stored
 * pid; residentKiB and threads answer -1 when the status file has no matching line or cannot be
 * read.
 */
#include "daemon_process.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "bus_client.h"
#include "fs.h"

namespace vorn::test {
namespace {

bool isPid(const std::string& name) { return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos; }

}  // namespace

DaemonProcess DaemonProcess::find() {
  BusClient().perform("version");
  for (const auto& name : listNames("/proc")) {
    if (!isPid(name)) continue;
    // readlink writes no terminator, so the zeroed buffer, filled at most to one byte short of its
    // size, keeps one.
    char target[256] = {};
    if (::readlink(("/proc/" + name + "/exe").c_str(), target, sizeof target - 1) > 0 &&
        std::string(target) == "/usr/libexec/ai.vorn.helper") {
      return DaemonProcess{std::stoi(name)};
    }
  }
  return DaemonProcess{};
}

std::vector<std::string> DaemonProcess::children() const {
  std::vector<std::string> found;
  for (const auto& name : listNames("/proc")) {
    if (!isPid(name)) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may hold spaces or ')', so state and parent are read after
    // the last ')': in "42 (a) b) S 17 ..." they are S and 17.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == pid) {
      found.push_back(name + ":" + state);
    }
  }
  return found;
}

std::size_t DaemonProcess::openDescriptors() const { return listNames("/proc/" + std::to_string(pid) + "/fd").size(); }

long DaemonProcess::residentKiB() const {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

long DaemonProcess::threads() const {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

}  // namespace vorn::test

// fanprobe: prints the Mac's fan count and highest fan speed as one JSON line.
#include <cstdio>
#include <cstring>

#include "fanprobe/applesmc_client.h"
#include "fanprobe/probe.h"
#include "fanprobe/sysfs_attributes.h"

namespace {

constexpr const char* kHelp =
    "usage: fanprobe\n"
    "       fanprobe --help | --version\n"
    "\n"
    "Reads the fan count and the fan speeds from the System Management Controller through the\n"
    "applesmc driver and prints one JSON line: {\"ok\":true,\"fans\":N,\"rpm\":R}, or \"ok\" false\n"
    "and an \"error\". Exits 0 with a count, 1 without. Needs root. See fanprobe(1).\n";

// --help or --version alone; any other arguments are ignored, as they always were.
bool answersInformationOption(int argc, char** argv, int& status) {
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
  } else if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs("fanprobe " VORN_VERSION "\n", stdout);
  } else {
    return false;
  }
  status = std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = 0; answersInformationOption(argc, argv, status)) return status;
  try {
    fanprobe::SysfsAttributes attributes;
    fanprobe::AppleSmcClient client(attributes);
    const fanprobe::Emission emission = fanprobe::runProbe(client);
    std::fwrite(emission.line.data(), 1, emission.line.size(), stdout);
    std::fflush(stdout);
    return emission.exitStatus;
  } catch (...) {
    // Only allocation can throw here; nothing may reach standard error.
    return 1;
  }
}

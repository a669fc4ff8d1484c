// fanprobe: prints the Mac's fan count and highest fan speed as one JSON line.
#include <cstdio>

#include "fanprobe/applesmc_client.h"
#include "fanprobe/probe.h"
#include "fanprobe/sysfs_attributes.h"

int main() {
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

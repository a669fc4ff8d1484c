#include "fanprobe/probe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "fanprobe/smc.h"
#include "platform/json_write.h"

namespace fanprobe {
namespace {

constexpr const char* kNoServiceMessage = "找不到 AppleSMC 服务";
constexpr const char* kOpenFailedPrefix = "无法打开 AppleSMC（需要管理员权限），kern_return=";
constexpr const char* kFanCountFailedMessage = "读取 FNum 失败（SMC 拒绝访问，通常需要管理员权限）";

constexpr int kMaxFans = 8;

Emission fail(const std::string& message) { return emit(false, {{"error", message}}); }

// A whole number is written without a fraction ("rpm":1200); speeds are
// multiples of 0.25, so the others print exactly ("rpm":1350.5).
boost::json::value number(double value) {
  if (std::trunc(value) == value && std::fabs(value) < 9.0e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

}  // namespace

Emission emit(bool ok, const boost::json::object& members) {
  boost::json::object object;
  object["ok"] = ok;
  for (const auto& member : members) {
    if (member.key() != "ok") object[member.key()] = member.value();
  }
  Emission emission{std::string(), ok ? 0 : 1};
  if (vorn::platform::json::appendValue(emission.line, object)) {
    emission.line += '\n';
  } else {
    emission.line.clear();
  }
  return emission;
}

Emission runProbe(UserClient& client) {
  Smc smc(client);
  smc.open();
  if (smc.service() == 0) return fail(kNoServiceMessage);
  if (!smc.isOpen()) return fail(std::string(kOpenFailedPrefix).append(std::to_string(smc.opened())));

  const auto countBytes = smc.readKey("FNum");
  if (!countBytes) return fail(kFanCountFailedMessage);
  const int fanCount = countBytes->empty() ? 0 : countBytes->front();

  std::optional<double> rpm;
  const int fansToRead = std::clamp(fanCount, 1, kMaxFans);
  for (int i = 0; i < fansToRead; ++i) {
    // Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on literal + std::string.
    const auto speedBytes = smc.readKey(std::string("F").append(std::to_string(i)).append("Ac"));
    if (!speedBytes || speedBytes->size() < 2) continue;
    // fpe2 fixed point, big-endian: the SMC's own order regardless of the host.
    const double speed = ((*speedBytes)[0] * 256 + (*speedBytes)[1]) * 0.25;
    if (!(speed > 0)) continue;
    rpm = rpm ? std::max(*rpm, speed) : speed;
  }

  return emit(true, {{"fans", fanCount}, {"rpm", number(rpm.value_or(0))}});
}

}  // namespace fanprobe

/*
 * Turns a JSON payload into a QuarantineRequest. It checks the size before parsing, reads members
 * straight into the request's fields through a member table, and checks list and text lengths
 * afterwards; any failure yields no request.
 */
#include "quarantine/request.h"

#include "platform/json.h"
#include "platform/json_members.h"

namespace vorn::quarantine {

std::optional<QuarantineRequest> decodeQuarantineRequest(std::string_view payload) {
  namespace json = platform::json;
  if (payload.size() > json::kMaxPayloadBytes) return std::nullopt;
  QuarantineRequest request;
  std::uint64_t uid = 0;
  const json::Member members[] = {{"paths", &request.paths},
                                  {"bundleId", &request.bundleId},
                                  {"appName", &request.appName},
                                  {"appPath", &request.appPath},
                                  {"uid", json::UnsignedUpTo{&uid, 4294967295u}},
                                  {"verifyTeamPaths", &request.verifyTeamPaths}};
  if (!json::readObject(payload, members) || request.paths.size() > kMaxQuarantinePaths ||
      request.bundleId.size() > kMaxAppNameBytes || request.appName.size() > kMaxAppNameBytes) {
    return std::nullopt;
  }
  // No bits are lost: UnsignedUpTo bounds uid at 4294967295, the largest uint32.
  request.uid = static_cast<std::uint32_t>(uid);
  return request;
}

}  // namespace vorn::quarantine

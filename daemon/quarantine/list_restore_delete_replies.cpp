#include "quarantine/list_restore_delete_replies.h"

#include "platform/guarded_reply.h"
#include "platform/json.h"
#include "quarantine/encode_failed.h"

namespace vorn::quarantine::SystemQuarantine {
namespace {

namespace json = platform::json;

std::string encodeOrFallback(const json::Ordered& object) {
  return platform::encodedOr(json::encodeCompact(object), kEncodeFailed);
}

json::Ordered toJson(const QuarantineRecord& record) {
  json::Ordered object = json::Ordered::object();
  object["directory"] = record.directory;
  object["createdAt"] = record.createdAt;
  object["appName"] = record.appName;
  object["appBundleId"] = record.appBundleId;
  object["movedCount"] = record.movedCount;
  object["failedCount"] = record.failedCount;
  return object;
}

}  // namespace

std::string encode(const QuarantineListResponse& response) {
  json::Ordered records = json::Ordered::array();
  for (const auto& record : response.records) records.push_back(toJson(record));
  json::Ordered object = json::Ordered::object();
  object["records"] = std::move(records);
  if (response.error) object["error"] = *response.error;
  return encodeOrFallback(object);
}

std::string encode(const QuarantineRestoreResponse& response) {
  json::Ordered object = json::Ordered::object();
  object["restored"] = response.restored;
  object["failed"] = records::toJson(response.failed);
  if (response.error) object["error"] = *response.error;
  return encodeOrFallback(object);
}

std::string encode(const QuarantineDeleteResponse& response) {
  json::Ordered object = json::Ordered::object();
  object["deleted"] = response.deleted;
  if (response.error) object["error"] = *response.error;
  return encodeOrFallback(object);
}

}  // namespace vorn::quarantine::SystemQuarantine

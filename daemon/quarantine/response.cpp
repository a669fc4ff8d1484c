/*
 * Builds quarantine replies. failure gives a reply that carries only an error. encode writes a
 * reply as compact JSON in a fixed member order, including the optional members only when they are
 * set.
 */
#include "quarantine/response.h"

#include "platform/json.h"

namespace vorn {

QuarantineResponse QuarantineResponse::failure(std::string error) {
  QuarantineResponse response;
  response.error = std::move(error);
  return response;
}

std::string SystemQuarantine::encode(const QuarantineResponse& response) {
  namespace json = platform::json;
  json::Ordered object = json::Ordered::object();
  if (response.quarantine) object["quarantine"] = *response.quarantine;
  if (response.manifest) object["manifest"] = *response.manifest;
  object["moved"] = QuarantineRecords::toJson(response.moved);
  object["failed"] = QuarantineRecords::toJson(response.failed);
  object["bootout"] = response.bootout;
  if (response.error) object["error"] = *response.error;
  auto text = json::encodeCompact(object);
  // When encoding yields no text, the fixed kEncodeFailed reply is returned instead.
  return text ? std::move(*text) : std::string(kEncodeFailed);
}

}  // namespace vorn

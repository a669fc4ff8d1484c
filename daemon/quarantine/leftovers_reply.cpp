/*
 * Turns a quarantining run's reply into JSON. A whole-request failure carries only its error.
 * `encode` writes the members in a fixed order and gives the fixed encode-failure text instead of
 * partial output when a text is not valid UTF-8.
 */
#include "quarantine/leftovers_reply.h"

#include "platform/json_write.h"

namespace vorn::quarantine {

QuarantineResponse QuarantineResponse::failure(std::string error) {
  QuarantineResponse response;
  response.error = std::move(error);
  return response;
}

namespace {

namespace json = platform::json;

// The reply straight to text, members in their order.
bool write(std::string& out, const QuarantineResponse& response) {
  // Optional members before the lists end in a comma, so "moved" needs none before it; "error"
  // comes after "bootout" and takes its comma in front.
  out += '{';
  if (response.quarantine) {
    out += R"("quarantine":)";
    if (!json::appendString(out, *response.quarantine)) return false;
    out += ',';
  }
  if (response.manifest) {
    out += R"("manifest":)";
    if (!json::appendString(out, *response.manifest)) return false;
    out += ',';
  }
  out += R"("moved":)";
  if (!records::appendJson(out, response.moved)) return false;
  out += R"(,"failed":)";
  if (!records::appendJson(out, response.failed)) return false;
  out += R"(,"bootout":[)";
  for (std::size_t i = 0; i < response.bootout.size(); ++i) {
    if (i > 0) out += ',';
    if (!json::appendString(out, response.bootout[i])) return false;
  }
  out += ']';
  if (response.error) {
    out += R"(,"error":)";
    if (!json::appendString(out, *response.error)) return false;
  }
  out += '}';
  return true;
}

}  // namespace

std::string SystemQuarantine::encode(const QuarantineResponse& response) {
  std::string out;
  if (!write(out, response)) return std::string(kEncodeFailed);
  return out;
}

}  // namespace vorn::quarantine

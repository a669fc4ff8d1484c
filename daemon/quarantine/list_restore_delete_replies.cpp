/*
 * Encodes the listing, restore and delete replies as compact JSON. Each builds its text in one
 * string, writing records through `appendRecord`, and ends through `finished`. `finished` adds the
 * optional error and the closing brace, or replaces everything with the fixed encode-failure text
 * once any text has failed to encode.
 */
#include "quarantine/list_restore_delete_replies.h"

#include "platform/json_write.h"
#include "quarantine/encode_failed.h"

namespace vorn::quarantine::SystemQuarantine {
namespace {

namespace json = platform::json;

bool appendRecord(std::string& out, const QuarantineRecord& record) {
  auto text = [&](std::string_view key, std::string_view value) {
    out += key;
    return json::appendString(out, value);
  };
  // The chain stops at the first text that fails and leaves `out` partial; every caller then
  // discards it.
  if (!text(R"({"directory":)", record.directory) || !text(R"(,"createdAt":)", record.createdAt) ||
      !text(R"(,"appName":)", record.appName) || !text(R"(,"appBundleId":)", record.appBundleId)) {
    return false;
  }
  // The counts are appended without checking a result, and only after every text has succeeded.
  json::appendNumber(out += R"(,"movedCount":)", record.movedCount);
  json::appendNumber(out += R"(,"failedCount":)", record.failedCount);
  out += '}';
  return true;
}

// Closes the reply with its error, if any: `out`, or the fixed text when a text in it is not
// UTF-8.
std::string finished(std::string out, bool written, const std::optional<std::string>& error) {
  if (written && error) written = json::appendString(out += R"(,"error":)", *error);
  if (!written) return std::string(kEncodeFailed);
  out += '}';
  return out;
}

}  // namespace

std::optional<std::string> encode(const QuarantineRecord& record) {
  std::string out;
  if (!appendRecord(out, record)) return std::nullopt;
  return out;
}

std::string encode(const QuarantineListResponse& response) {
  std::string out = R"({"records":[)";
  bool written = true;
  // The loop stops at the first record that fails, and `finished` then throws the partial text
  // away.
  for (std::size_t i = 0; written && i < response.records.size(); ++i) {
    if (i > 0) out += ',';
    written = appendRecord(out, response.records[i]);
  }
  out += ']';
  return finished(std::move(out), written, response.error);
}

std::string encode(const QuarantineRestoreResponse& response) {
  std::string out = R"({"restored":[)";
  bool written = true;
  for (std::size_t i = 0; written && i < response.restored.size(); ++i) {
    if (i > 0) out += ',';
    written = json::appendString(out, response.restored[i]);
  }
  out += R"(],"failed":)";
  written = written && records::appendJson(out, response.failed);
  return finished(std::move(out), written, response.error);
}

std::string encode(const QuarantineDeleteResponse& response) {
  // A delete reply has no text of its own before the error, so only the error can make it fail.
  return finished(response.deleted ? R"({"deleted":true)" : R"({"deleted":false)", true, response.error);
}

}  // namespace vorn::quarantine::SystemQuarantine

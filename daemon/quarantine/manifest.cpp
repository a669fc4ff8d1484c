#include "quarantine/manifest.h"

#include <string_view>
#include <unordered_set>

#include "platform/json_members.h"

namespace vorn::quarantine::records {

namespace json = platform::json;

json::Ordered toJson(const QuarantineMoved& record) {
  json::Ordered object = json::Ordered::object();
  object["from"] = record.from;
  object["to"] = record.to;
  return object;
}

json::Ordered toJson(const QuarantineFailed& record) {
  json::Ordered object = json::Ordered::object();
  object["path"] = record.path;
  object["reason"] = record.reason;
  return object;
}

namespace {

template <class Record>
json::Ordered listToJson(const std::vector<Record>& records) {
  json::Ordered list = json::Ordered::array();
  for (const auto& record : records) list.push_back(toJson(record));
  return list;
}

}  // namespace

json::Ordered toJson(const std::vector<QuarantineMoved>& records) { return listToJson(records); }
json::Ordered toJson(const std::vector<QuarantineFailed>& records) { return listToJson(records); }

json::Ordered toJson(const QuarantineManifest& manifest) {
  json::Ordered object = json::Ordered::object();
  object["schema"] = manifest.schema;
  object["createdAt"] = manifest.createdAt;
  object["appBundleId"] = manifest.appBundleId;
  object["appName"] = manifest.appName;
  object["moved"] = toJson(manifest.moved);
  object["failed"] = toJson(manifest.failed);
  return object;
}

namespace {

// Long lists go straight to text: building the value tree first costs more than the moves.
bool appendRecord(std::string& out, const QuarantineMoved& record) {
  out += R"({"from":)";
  if (!json::appendString(out, record.from)) return false;
  out += R"(,"to":)";
  if (!json::appendString(out, record.to)) return false;
  out += '}';
  return true;
}

bool appendRecord(std::string& out, const QuarantineFailed& record) {
  out += R"({"path":)";
  if (!json::appendString(out, record.path)) return false;
  out += R"(,"reason":)";
  if (!json::appendString(out, record.reason)) return false;
  out += '}';
  return true;
}

// {"from":"","to":""} and {"path":"","reason":""} around the two texts, and the comma after.
constexpr std::size_t kMovedFraming = 20;
constexpr std::size_t kFailedFraming = 24;

std::size_t recordSize(const QuarantineMoved& record) { return kMovedFraming + record.from.size() + record.to.size(); }
std::size_t recordSize(const QuarantineFailed& record) {
  return kFailedFraming + record.path.size() + record.reason.size();
}

template <class Record>
std::size_t listSize(const std::vector<Record>& records) {
  std::size_t size = 2;
  for (const auto& record : records) size += recordSize(record);
  return size;
}

template <class Record>
bool appendList(std::string& out, const std::vector<Record>& records) {
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    if (!appendRecord(out, records[i])) return false;
  }
  out += ']';
  return true;
}

}  // namespace

bool appendJson(std::string& out, const std::vector<QuarantineMoved>& records) { return appendList(out, records); }
bool appendJson(std::string& out, const std::vector<QuarantineFailed>& records) { return appendList(out, records); }
std::size_t plainJsonSize(const std::vector<QuarantineMoved>& records) { return listSize(records); }
std::size_t plainJsonSize(const std::vector<QuarantineFailed>& records) { return listSize(records); }

std::optional<std::string> encodeManifest(const QuarantineManifest& manifest) {
  // Members in their declared order, as toJson writes them.
  std::string out;
  out.reserve(256 + manifest.schema.size() + manifest.createdAt.size() + manifest.appBundleId.size() +
              manifest.appName.size() + listSize(manifest.moved) + listSize(manifest.failed));
  out += R"({"schema":)";
  if (!json::appendString(out, manifest.schema)) return std::nullopt;
  out += R"(,"createdAt":)";
  if (!json::appendString(out, manifest.createdAt)) return std::nullopt;
  out += R"(,"appBundleId":)";
  if (!json::appendString(out, manifest.appBundleId)) return std::nullopt;
  out += R"(,"appName":)";
  if (!json::appendString(out, manifest.appName)) return std::nullopt;
  out += R"(,"moved":)";
  if (!appendList(out, manifest.moved)) return std::nullopt;
  out += R"(,"failed":)";
  if (!appendList(out, manifest.failed)) return std::nullopt;
  out += '}';
  return out;
}

std::optional<std::string> encodeManifestWithin(const QuarantineManifest& manifest, std::size_t maxBytes) {
  auto whole = encodeManifest(manifest);
  if (!whole || whole->size() <= maxBytes) return whole;
  // Each failure takes its own encoding and the comma before it (the first has none, but then
  // the list's brackets stay either way).
  std::size_t size = whole->size();
  std::size_t kept = manifest.failed.size();
  std::string record;
  while (kept > 0 && size > maxBytes) {
    record.clear();
    if (!appendRecord(record, manifest.failed[kept - 1])) return std::nullopt;
    size -= record.size() + (kept > 1 ? 1 : 0);
    --kept;
  }
  if (size > maxBytes) return std::nullopt;
  QuarantineManifest trimmed{manifest.schema,
                             manifest.createdAt,
                             manifest.appBundleId,
                             manifest.appName,
                             manifest.moved,
                             {manifest.failed.begin(), manifest.failed.begin() + static_cast<std::ptrdiff_t>(kept)}};
  return encodeManifest(trimmed);
}

std::vector<QuarantineFailed> mergeFailures(std::vector<QuarantineFailed> newest,
                                            const std::vector<QuarantineFailed>& older) {
  std::vector<QuarantineFailed> merged;
  merged.reserve(newest.size() + older.size());
  // Views into `merged`, whose storage the reserve above keeps in place.
  std::unordered_set<std::string_view> seen;
  for (auto& failure : newest) {
    if (seen.contains(failure.path)) continue;
    merged.push_back(std::move(failure));
    seen.insert(merged.back().path);
  }
  for (const auto& failure : older) {
    if (seen.contains(failure.path)) continue;
    merged.push_back(failure);
    seen.insert(merged.back().path);
  }
  return merged;
}

namespace {

std::vector<json::Member> movedMembers(QuarantineMoved& record) { return {{"from", &record.from}, {"to", &record.to}}; }

std::vector<json::Member> failedMembers(QuarantineFailed& record) {
  return {{"path", &record.path}, {"reason", &record.reason}};
}

}  // namespace

std::optional<QuarantineManifest> decodeManifest(std::string_view text) {
  QuarantineManifest manifest;
  json::RecordsOf<QuarantineMoved> moved(manifest.moved, movedMembers);
  json::RecordsOf<QuarantineFailed> failed(manifest.failed, failedMembers);
  const json::Member members[] = {{"schema", &manifest.schema}, {"createdAt", &manifest.createdAt},
                                  {"appBundleId", &manifest.appBundleId}, {"appName", &manifest.appName},
                                  {"moved", &moved}, {"failed", &failed}};
  if (!json::readObject(text, members)) return std::nullopt;
  return manifest;
}

}  // namespace vorn::quarantine::records

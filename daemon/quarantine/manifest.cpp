/*
 * Writes and reads the JSON of quarantine records and manifests. One set of `appendRecord`
 * overloads serves both, with `Form` choosing whether a moved record also carries its source
 * folder's numbers: replies use the short form, manifests the long one. `appendList` reserves room
 * from unescaped size estimates before writing. `encodeManifestWithin` trims failures from the end
 * to fit a byte limit, and `mergeFailures` keeps one entry per path. `decodeManifest` reads the
 * whole object through member tables that point into a fresh manifest.
 */
#include "quarantine/manifest.h"

#include <string_view>
#include <unordered_set>

#include "platform/json_members.h"
#include "platform/json_write.h"

namespace vorn::quarantine::records {

namespace json = platform::json;

namespace {

// Replies show where an item went; the manifest also keeps the folder it came from.
enum class Form { Reply, Manifest };

void appendFolder(std::string& out, const QuarantineMoved& record) {
  auto member = [&](std::string_view key, const std::optional<std::uint64_t>& value) {
    // An absent value writes neither its name nor a null; the member is simply left out.
    if (value) json::appendNumber(out += key, *value);
  };
  member(R"(,"fromDev":)", record.fromDev);
  member(R"(,"fromIno":)", record.fromIno);
  member(R"(,"fromBirthSec":)", record.fromBirthSec);
  member(R"(,"fromBirthNsec":)", record.fromBirthNsec);
}

bool appendRecord(std::string& out, const QuarantineMoved& record, Form form) {
  out += R"({"from":)";
  if (!json::appendString(out, record.from)) return false;
  out += R"(,"to":)";
  if (!json::appendString(out, record.to)) return false;
  if (form == Form::Manifest) appendFolder(out, record);
  out += '}';
  return true;
}

bool appendRecord(std::string& out, const QuarantineFailed& record, Form) {
  out += R"({"path":)";
  if (!json::appendString(out, record.path)) return false;
  out += R"(,"reason":)";
  if (!json::appendString(out, record.reason)) return false;
  out += '}';
  return true;
}

// {"from":"","to":""} and {"path":"","reason":""} around the two texts, and a comma; in the
// manifest, the folder's four numbers with their names.
std::size_t unescapedSize(const QuarantineMoved& record, Form form) {
  // {"from":"","to":""} is 19 bytes, and 20 with its comma. These figures only feed a reserve, so
  // escaping or longer numbers just let the string grow.
  return 20 + record.from.size() + record.to.size() + (form == Form::Manifest ? 120 : 0);
}
// {"path":"","reason":""} is 23 bytes, and 24 with its comma; failures carry no folder, so the
// form is ignored.
std::size_t unescapedSize(const QuarantineFailed& record, Form) { return 24 + record.path.size() + record.reason.size(); }

template <class Record>
bool appendList(std::string& out, const std::vector<Record>& records, Form form) {
  // Hot path (quarantine_bench, 4,000 files: the manifest and the reply took 14 ms when grown as
  // they were written, 5 ms with this): room for the whole list first.
  std::size_t size = out.size() + 2;
  // The + 2 covers the brackets. The last record counts a comma it does not have, so the estimate
  // errs upward.
  for (const auto& record : records) size += unescapedSize(record, form);
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    if (!appendRecord(out, records[i], form)) return false;
  }
  out += ']';
  return true;
}

}  // namespace

bool appendJson(std::string& out, const std::vector<QuarantineMoved>& records) {
  return appendList(out, records, Form::Reply);
}
bool appendJson(std::string& out, const std::vector<QuarantineFailed>& records) {
  return appendList(out, records, Form::Reply);
}

std::optional<std::string> encodeManifest(const QuarantineManifest& manifest) {
  std::string out;
  auto text = [&](std::string_view key, std::string_view value) {
    out += key;
    return json::appendString(out, value);
  };
  if (!text(R"({"schema":)", manifest.schema) || !text(R"(,"createdAt":)", manifest.createdAt) ||
      !text(R"(,"appBundleId":)", manifest.appBundleId) || !text(R"(,"appName":)", manifest.appName) ||
      !appendList(out += R"(,"moved":)", manifest.moved, Form::Manifest) ||
      !appendList(out += R"(,"failed":)", manifest.failed, Form::Manifest)) {
    return std::nullopt;
  }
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
    if (!appendRecord(record, manifest.failed[kept - 1], Form::Manifest)) return std::nullopt;
    // For example, take failures of 30 and 25 bytes in a 300-byte manifest with a 260-byte limit.
    // Dropping the last saves 26 with its comma, giving 274. Dropping the first then saves 30 with
    // no comma, giving 244, which fits.
    size -= record.size() + (kept > 1 ? 1 : 0);
    --kept;
  }
  // Even with no failures left, the moved entries pass the limit, and they are never dropped.
  if (size > maxBytes) return std::nullopt;
  QuarantineManifest trimmed{manifest.schema,
                             manifest.createdAt,
                             manifest.appBundleId,
                             manifest.appName,
                             manifest.moved,
                             {manifest.failed.begin(), manifest.failed.begin() + static_cast<std::ptrdiff_t>(kept)}};
  // Encoding again gives exactly the trimmed text whose size was worked out above.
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
    // The view points at the stored copy, not at `failure`, whose text was just moved out.
    seen.insert(merged.back().path);
  }
  for (const auto& failure : older) {
    if (seen.contains(failure.path)) continue;
    // Older entries are copied, since `older` is only borrowed.
    merged.push_back(failure);
    seen.insert(merged.back().path);
  }
  return merged;
}

namespace {

// The table holds pointers into `record`, so the reader fills the record in place; the table must
// not outlive it.
std::vector<json::Member> movedMembers(QuarantineMoved& record) {
  return {{"from", &record.from},         {"to", &record.to},
          {"fromDev", &record.fromDev},   {"fromIno", &record.fromIno},
          {"fromBirthSec", &record.fromBirthSec}, {"fromBirthNsec", &record.fromBirthNsec}};
}

std::vector<json::Member> failedMembers(QuarantineFailed& record) {
  return {{"path", &record.path}, {"reason", &record.reason}};
}

}  // namespace

std::optional<QuarantineManifest> decodeManifest(std::string_view text) {
  QuarantineManifest manifest;
  // The list readers are given the manifest's own vectors and the functions that map one record's
  // members.
  json::RecordsOf<QuarantineMoved> moved(manifest.moved, movedMembers);
  json::RecordsOf<QuarantineFailed> failed(manifest.failed, failedMembers);
  const json::Member members[] = {{"schema", &manifest.schema}, {"createdAt", &manifest.createdAt},
                                  {"appBundleId", &manifest.appBundleId}, {"appName", &manifest.appName},
                                  {"moved", &moved}, {"failed", &failed}};
  if (!json::readObject(text, members)) return std::nullopt;
  return manifest;
}

}  // namespace vorn::quarantine::records

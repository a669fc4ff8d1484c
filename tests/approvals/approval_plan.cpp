/*
 * Turns a test Plan into the two texts the tests compare against: the registerApproval request,
 * and the approval file expected on disk. Both are built with ordered_json, so members come out in
 * the order written here, which makes the strings byte-exact. The concurrency test compares
 * fileText with the bytes actually written. The other helpers build large or varied plans for the
 * hostile and concurrent cases.
 */
#include "approval_plan.h"

#include <chrono>

namespace vorn::test {
namespace {

// dev and ino are written only when set, so an entry without them carries just path and action.
nlohmann::ordered_json entriesJson(const std::vector<PlanEntry>& entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PlanEntry& entry : entries) {
    nlohmann::ordered_json item = {{"path", entry.path}, {"action", entry.action}};
    if (entry.dev) item["dev"] = *entry.dev;
    if (entry.ino) item["ino"] = *entry.ino;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

std::string Plan::payload() const {
  nlohmann::ordered_json request = {{"planId", planId},     {"planKind", planKind},
                                    {"appPath", appPath},   {"executor", executor},
                                    {"ttlSeconds", ttlSeconds}, {"paths", entriesJson(paths)}};
  return request.dump();
}

std::string Plan::fileText(std::int64_t approvedAt, unsigned approvedBy) const {
  // expiresAt is approvedAt plus ttlSeconds, so the default 300 with approvedAt 1000 gives 1300.
  // get<std::int64_t> throws if a test has made ttlSeconds non-numeric.
  nlohmann::ordered_json approval = {{"schema", "vorn.execution_approval.v1"},
                                     {"planId", planId},
                                     {"planKind", planKind},
                                     {"appPath", appPath},
                                     {"executor", executor},
                                     {"approvedBy", approvedBy},
                                     {"approvedAt", approvedAt},
                                     {"expiresAt", approvedAt + ttlSeconds.get<std::int64_t>()},
                                     {"paths", entriesJson(paths)}};
  return approval.dump();
}

std::string payloadWith(const std::function<void(Plan&)>& change) {
  Plan plan;
  change(plan);
  return plan.payload();
}

std::vector<PlanEntry> manyEntries(std::size_t count) {
  std::vector<PlanEntry> entries;
  const char* actions[] = {"trash", "remove", "quarantine"};
  for (std::size_t i = 0; i < count; ++i) {
    // Putting the index in the name keeps every path distinct; actions cycle through trash, remove
    // and quarantine.
    PlanEntry entry{"/Users/a/Library/Caches/com.example.app/item-" + std::to_string(i), actions[i % 3], {}, {}};
    // Entries 2, 5, 8 and so on carry no dev or ino; the rest get 16777220+i and
    // 9000000000000000000+i.
    if (i % 3 != 2) {
      entry.dev = 16777220 + i;
      entry.ino = 9000000000000000000ULL + i;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::int64_t nowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace vorn::test

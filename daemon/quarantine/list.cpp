#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/audit_facts.h"
#include "platform/directories.h"
#include "platform/file_io.h"
#include "platform/guarded_reply.h"
#include "quarantine/encode_failed.h"
#include "quarantine/list_restore_delete_replies.h"
#include "quarantine/policy.h"
#include "quarantine/store.h"
#include "quarantine/system_quarantine.h"

namespace vorn::quarantine::SystemQuarantine {
namespace {

constexpr std::string_view kUnreadableRoot = "无法读取隔离目录";

// The listing's reply is at most this long, well within what the bus carries (32 MiB), so that a
// store of any size is answered, and 16 listings at once hold little: about 8,000 records of
// usual names fit. A manifest text longer than it could never be shown, so none is read.
constexpr std::size_t kMaxListingBytes = 2 * 1024 * 1024;
// {"records":[ and ]} around the records.
constexpr std::size_t kListingFrameBytes = 14;

// One record the listing keeps, encoded, with what orders it.
struct Kept {
  std::string createdAt;
  std::size_t order;  // its place in the directory's listing
  std::string json;
};

// Newest first: the greater time, and of equal ones, the first listed.
bool newer(const Kept& a, const Kept& b) {
  if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
  return a.order < b.order;
}

// The newest records whose encodings fit in `budget` bytes, each with its comma: the records in
// order from the newest, up to the first that would pass the budget. Records come in any order;
// whenever they pass the budget the oldest go, and with them every record older than the newest
// that went, so that what is kept never depends on the order records come in.
class NewestThatFit {
 public:
  explicit NewestThatFit(std::size_t budget) : budget_(budget) {}

  void add(Kept record) {
    if (cut_ && !newer(record, *cut_)) {
      ++leftOut_;
      return;
    }
    bytes_ += record.json.size() + 1;
    heap_.push_back(std::move(record));
    std::push_heap(heap_.begin(), heap_.end(), newer);
    while (bytes_ > budget_) {
      std::pop_heap(heap_.begin(), heap_.end(), newer);
      Kept& oldest = heap_.back();
      bytes_ -= oldest.json.size() + 1;
      // Each record that goes is newer than those gone before it.
      cut_ = Kept{std::move(oldest.createdAt), oldest.order, {}};
      heap_.pop_back();
      ++leftOut_;
    }
  }

  std::size_t leftOut() const { return leftOut_; }

  // The records kept, newest first; the collection is spent.
  std::vector<Kept> take() {
    std::sort_heap(heap_.begin(), heap_.end(), newer);
    return std::move(heap_);
  }

 private:
  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::size_t leftOut_ = 0;
  std::vector<Kept> heap_;  // a heap whose front is the oldest kept
  std::optional<Kept> cut_;  // the newest record left out for want of room, without its text
};

// The record of the entry `name` under the root; none when it is not a quarantine directory
// with a readable manifest. A symbolic link is never one, wherever it points. Of the manifest only
// what the record shows is kept: its lists are read and counted.
std::optional<QuarantineRecord> recordOf(const std::string& name) {
  std::string path = std::string(SystemQuarantinePolicy::root) + "/" + name;
  if (!SystemQuarantinePolicy::isQuarantineDirectory(path)) return std::nullopt;
  if (platform::itemKind(path) != platform::ItemKind::Directory) return std::nullopt;
  auto summary = store::readManifestSummary(path, kMaxListingBytes);
  if (!summary) return std::nullopt;
  return QuarantineRecord{std::move(path), std::move(summary->createdAt), std::move(summary->appName),
                          std::move(summary->appBundleId), summary->movedCount, summary->failedCount};
}

std::string listing(platform::AuditFacts& facts) {
  const std::string root(SystemQuarantinePolicy::root);
  auto names = platform::listDirectory(root);
  if (!names) {
    // No root means no quarantine was ever made, which is no error.
    QuarantineListResponse response;
    if (platform::exists(root)) response.error = std::string(kUnreadableRoot);
    return encode(response);
  }
  NewestThatFit kept(kMaxListingBytes - kListingFrameBytes);
  for (std::size_t i = 0; i < names->size(); ++i) {
    auto record = recordOf((*names)[i]);
    if (!record) continue;
    auto json = encode(*record);
    if (!json) return std::string(kEncodeFailed);
    kept.add(Kept{std::move(record->createdAt), i, std::move(*json)});
  }
  std::vector<std::string>().swap(*names);
  facts.leftOut = kept.leftOut();
  const std::vector<Kept> records = kept.take();
  std::string out;
  std::size_t size = kListingFrameBytes;
  for (const auto& record : records) size += record.json.size() + 1;
  out.reserve(size);
  out += R"({"records":[)";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    out += records[i].json;
  }
  out += "]}";
  facts.moved = records.size();
  return out;
}

}  // namespace

platform::AuditedReply list() {
  return platform::auditedReply(kEncodeFailed, [](platform::AuditFacts& facts) { return listing(facts); });
}

}  // namespace vorn::quarantine::SystemQuarantine

#include <algorithm>
#include <string>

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

// The record of the entry `name` under the root; none when it is not a quarantine directory
// with a readable manifest. A symbolic link is never one, wherever it points.
std::optional<QuarantineRecord> recordOf(const std::string& name) {
  std::string path = std::string(SystemQuarantinePolicy::root) + "/" + name;
  if (!SystemQuarantinePolicy::isQuarantineDirectory(path)) return std::nullopt;
  if (platform::itemKind(path) != platform::ItemKind::Directory) return std::nullopt;
  auto manifest = store::readManifest(path);
  if (!manifest) return std::nullopt;
  return QuarantineRecord{std::move(path),         std::move(manifest->createdAt), std::move(manifest->appName),
                          std::move(manifest->appBundleId), manifest->moved.size(), manifest->failed.size()};
}

QuarantineListResponse listing() {
  const std::string root(SystemQuarantinePolicy::root);
  auto names = platform::listDirectory(root);
  if (!names) {
    // No root means no quarantine was ever made, which is no error.
    QuarantineListResponse response;
    if (platform::exists(root)) response.error = std::string(kUnreadableRoot);
    return response;
  }
  QuarantineListResponse response;
  for (const auto& name : *names) {
    if (auto record = recordOf(name)) response.records.push_back(std::move(*record));
  }
  // Fixed-width UTC times sort by time as text; equal ones keep the directory's order.
  std::stable_sort(response.records.begin(), response.records.end(),
                   [](const QuarantineRecord& a, const QuarantineRecord& b) { return a.createdAt > b.createdAt; });
  return response;
}

}  // namespace

std::string list() {
  return platform::guardedReply(kEncodeFailed, [] { return encode(listing()); });
}

}  // namespace vorn::quarantine::SystemQuarantine

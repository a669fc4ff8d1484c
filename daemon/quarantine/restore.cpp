#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/audit_facts.h"
#include "platform/directories.h"
#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "platform/guarded_reply.h"
#include "platform/ownership.h"
#include "platform/paths.h"
#include "quarantine/directory_request.h"
#include "quarantine/encode_failed.h"
#include "quarantine/list_restore_delete_replies.h"
#include "quarantine/placement.h"
#include "quarantine/policy.h"
#include "quarantine/store.h"
#include "quarantine/system_quarantine.h"

namespace vorn::quarantine::SystemQuarantine {
namespace {

constexpr std::string_view kInvalidDirectory = "无效的隔离目录";
constexpr std::string_view kNoManifest = "manifest 缺失或损坏";
constexpr std::string_view kPlaceTaken = "目标已存在，未覆盖";
constexpr std::string_view kNotOwnersPlace = "目标目录不属于该项目的所有者";

QuarantineRestoreResponse failure(std::string_view error) {
  QuarantineRestoreResponse response;
  response.error = std::string(error);
  return response;
}

// What one restore works through: the quarantine directory and the former parents, each opened
// once without following a link, and the groups of each item's owner, looked up once.
class Restorer {
 public:
  Restorer(platform::UniqueFd quarantine, std::size_t nameStart, uid_t caller)
      : quarantine_(std::move(quarantine)), nameStart_(nameStart), caller_(caller) {}

  // Puts one item back at its former place, or answers why it stays in quarantine: a refusal,
  // or the text of the call that failed.
  std::optional<std::string> putBack(const QuarantineMoved& entry) {
    if (platform::exists(entry.from)) return std::string(kPlaceTaken);
    auto place = places_.itemAt(entry.from);
    if (!place) return place.error().text();
    const platform::ItemInDirectory item{quarantine_.get(), entry.to.substr(nameStart_)};
    // Judged on the very directory the item then goes into, whatever its path comes to name.
    auto allowed = mayPutBack(entry, item, place->parent);
    if (!allowed) return allowed.error().text();
    if (!*allowed) return std::string(kNotOwnersPlace);
    // The move never replaces anything; a place taken since the test above shows as "File exists".
    auto error = platform::moveInto(item, place->parent, place->name.c_str());
    if (!error) return std::nullopt;
    if (error->code == EEXIST) return std::string(kPlaceTaken);
    return error->text();
  }

 private:
  // Whether the item may go into the folder open at `folder`: always for root; for anyone else
  // when it is the folder the item was taken from (an undo), or one its owner could have put it
  // in. The last keeps a restore from moving one user's item into another user's hands.
  platform::Result<bool> mayPutBack(const QuarantineMoved& entry, const platform::ItemInDirectory& item,
                                    int folder) {
    if (caller_ == 0) return true;
    if (recordsFolder(entry)) {
      auto identity = platform::identityOf(folder);
      if (!identity) return platform::Result<bool>::failure(identity.error());
      if (isFolderItCameFrom(entry, *identity)) return true;
    }
    auto owner = platform::ownershipOf(item);
    if (!owner) return platform::Result<bool>::failure(owner.error());
    auto parent = platform::ownershipOf(folder);
    if (!parent) return platform::Result<bool>::failure(parent.error());
    return ownerMayPlace(owner->uid, groupsOf(owner->uid), *parent);
  }

  const std::vector<gid_t>& groupsOf(uid_t uid) {
    auto found = groups_.find(uid);
    if (found == groups_.end()) found = groups_.emplace(uid, platform::groupsOf(uid)).first;
    return found->second;
  }

  platform::UniqueFd quarantine_;
  std::size_t nameStart_;
  uid_t caller_;
  platform::ParentDirectories places_;
  std::map<uid_t, std::vector<gid_t>> groups_;
};

// Whether every item of `manifest` is one a run of `directory` could have made: it came from a
// place the policy allows and lies directly inside `directory`. A manifest that names anything
// else was not written by a run, and none of it is followed.
bool isTrustworthy(const QuarantineManifest& manifest, const std::string& directory) {
  return std::all_of(manifest.moved.begin(), manifest.moved.end(), [&](const QuarantineMoved& entry) {
    return SystemQuarantinePolicy::isAllowed(entry.from) && store::isItemOf(directory, entry.to);
  });
}

QuarantineRestoreResponse restoreDirectory(const std::string& directory, uid_t caller) {
  // A link under the root is no quarantine, so nothing is read or written through it.
  if (platform::itemKind(directory) != platform::ItemKind::Directory) return failure(kNoManifest);
  auto manifest = store::readManifest(directory);
  if (!manifest || !isTrustworthy(*manifest, directory)) return failure(kNoManifest);
  auto opened = platform::openDirectoryNoFollow(directory, O_PATH);
  if (!opened) return failure(kNoManifest);

  QuarantineRestoreResponse response;
  std::vector<QuarantineMoved> remaining;
  Restorer restorer(std::move(*opened), directory.size() + 1, caller);
  for (const auto& entry : manifest->moved) {
    if (auto reason = restorer.putBack(entry)) {
      response.failed.push_back({entry.from, std::move(*reason)});
      remaining.push_back(entry);
    } else {
      response.restored.push_back(entry.from);
    }
  }

  // This call's failures go in front of those already recorded, one per path, so that retries
  // never grow the manifest.
  std::vector<QuarantineFailed> allFailures = records::mergeFailures(response.failed, manifest->failed);

  // Neither step can change the reply, so their failures are dropped: a directory that stays
  // keeps its old manifest, which a later restore retries.
  if (remaining.empty() && allFailures.empty()) {
    (void)platform::removeTree(directory);
  } else {
    const QuarantineManifest rewritten{std::string(kQuarantineManifestSchema), std::move(manifest->createdAt),
                                       std::move(manifest->appBundleId), std::move(manifest->appName),
                                       std::move(remaining), std::move(allFailures)};
    // The replacing file gets the owner-only mode every manifest has.
    (void)store::writeManifest(directory, rewritten);
  }
  return response;
}

}  // namespace

platform::AuditedReply restore(std::string_view payload, uid_t caller) {
  return platform::auditedReply(kEncodeFailed, [&](platform::AuditFacts& facts) {
    auto directory = decodeDirectoryRequest(payload);
    facts.quarantine = directory ? *directory : platform::textMemberNamed(payload, "directory");
    const QuarantineRestoreResponse response =
        directory && SystemQuarantinePolicy::isQuarantineDirectory(*directory) ? restoreDirectory(*directory, caller)
                                                                                : failure(kInvalidDirectory);
    facts.moved = response.restored.size();
    facts.failed = response.failed.size();
    facts.error = response.error.value_or("");
    return encode(response);
  });
}

}  // namespace vorn::quarantine::SystemQuarantine

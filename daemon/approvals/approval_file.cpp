#include "approvals/approval_file.h"

#include <fcntl.h>

#include <cerrno>
#include <mutex>

#include "approvals/records.h"
#include "platform/directories.h"
#include "platform/directory_entries.h"
#include "platform/json.h"
#include "platform/json_members.h"
#include "platform/ownership.h"
#include "platform/paths.h"
#include "platform/pending_file.h"

namespace vorn::approvals::ApprovalFile {
namespace {

constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kFileMode = 0644;

// The largest file a registration writes is about its payload's size; anything much larger was
// not written by one and is left unread.
constexpr std::size_t kMaxFileBytes = 4 * platform::json::kMaxPayloadBytes;

// Whose file stands at a name is tested and the name replaced (or removed) in one step as far as
// this daemon goes, the only writer of the directory: two users' calls for one plan id must not
// both pass the test and then replace each other's file.
std::mutex placing;

// Whether another user's file stands at `path`, which `approver` may then not replace.
bool takenByOther(const std::string& path, uid_t approver) {
  if (approver == 0) return false;
  // A failure to tell (nothing there, most often) is left to the write to report.
  auto owner = platform::ownershipAt(path);
  return owner && owner->uid != approver;
}

// The `expiresAt` held in an approval file's text; none when it holds no approval.
std::optional<std::int64_t> expiryIn(std::string_view text) {
  std::int64_t expiresAt = 0;
  const platform::json::Member members[] = {{"expiresAt", &expiresAt}};
  if (!platform::json::readObject(text, members)) return std::nullopt;
  return expiresAt;
}

}  // namespace

std::string WriteFailure::text() const { return system ? system->text() : std::string(kTakenByOtherUser); }

std::optional<WriteFailure> write(const std::string& path, std::string_view bytes, uid_t approver,
                                  std::int64_t expiresAt) {
  // Tested before anything is written, and again where the file is put in place.
  if (takenByOther(path, approver)) return WriteFailure{std::nullopt};
  const platform::NewFileAttributes attributes{.mode = kFileMode, .owner = approver, .modifiedAt = expiresAt};
  auto file = platform::PendingFile::write(path, bytes, attributes);
  // The directory is there on every call but the first, so it is looked for only when missing.
  if (!file && file.error().code == ENOENT) {
    const std::string directory(ExecutionApprovalSchema::directory);
    if (auto made = platform::makeDirectories(directory, [](std::string_view) { return kDirectoryMode; })) {
      return WriteFailure{*made};
    }
    file = platform::PendingFile::write(path, bytes, attributes);
  }
  if (!file) return WriteFailure{file.error()};

  const std::lock_guard lock(placing);
  if (takenByOther(path, approver)) return WriteFailure{std::nullopt};
  if (auto error = file->place()) return WriteFailure{*error};
  return std::nullopt;
}

void removeExpired(std::int64_t now) {
  auto directory = platform::openDirectoryNoFollow(std::string(ExecutionApprovalSchema::directory), O_RDONLY);
  if (!directory) return;
  auto names = platform::entryNames(directory->get());
  if (!names) return;
  for (auto& name : *names) {
    if (!name.ends_with(".json")) continue;
    const platform::ItemInDirectory entry{directory->get(), std::move(name)};
    auto status = platform::statusOf(entry);
    if (!status || !status->regular || status->modifiedAt >= now) continue;
    // The time alone could have been set by the file's owner; the file's own word decides.
    auto text = platform::readEntry(entry, kMaxFileBytes);
    if (!text) continue;
    auto expiresAt = expiryIn(*text);
    if (!expiresAt || *expiresAt >= now) continue;
    const std::lock_guard lock(placing);
    (void)platform::removeEntryIfSame(entry, *status);
  }
}

}  // namespace vorn::approvals::ApprovalFile

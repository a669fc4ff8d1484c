#include "approvals/approval_file.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <utility>

#include "approvals/records.h"
#include "platform/directories.h"
#include "platform/directory_entries.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/pending_file.h"

namespace vorn::approvals::ApprovalFile {
namespace {

constexpr mode_t kDirectoryMode = 0755;
constexpr mode_t kFileMode = 0644;

// The largest file a registration writes is about its payload's size; a file of root's much
// larger than that was not written by one and is not read.
constexpr std::size_t kMaxFileBytes = 4 * platform::json::kMaxPayloadBytes;

// A pass of the sweep over the directory starts at most this often...
constexpr std::chrono::seconds kSweepInterval{60};
// ...and one registration spends about this long on it at most, and looks at this many entries
// at most, the pass going on with the next registration. Removing a file of 1 MiB takes 150 to
// 250 us (bench_approvals, 300 of them expired: a registration that swept 256 at once took 40 ms
// at the median; one that sweeps for 10 ms takes 12 to 16 ms at the median).
constexpr std::chrono::milliseconds kSweepTimePerCall{10};
constexpr std::size_t kSweepEntriesPerCall = 256;

// Who approved the file at a name is told and the name replaced (or removed) in one step as far
// as this daemon goes, the only writer of the directory: two users' calls for one plan id must
// not both pass the test and then replace each other's file.
std::mutex placing;

// Where the sweep stands, for the whole daemon.
struct SweepState {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> lastPass;
  // Where the pass under way goes on; none between passes.
  std::optional<long> resumeAt;
};
SweepState sweeping;

std::optional<platform::UniqueFd> approvalsDirectory(int flags) {
  auto directory = platform::openDirectoryNoFollow(std::string(ExecutionApprovalSchema::directory), flags);
  if (!directory) return std::nullopt;
  return std::move(*directory);
}

// Who approved the approval at `entry` that has not expired by `now`: none when nothing is there
// (or what is there cannot be told, which the write then reports) or it has expired.
std::optional<uid_t> liveApprover(const platform::ItemInDirectory& entry, std::int64_t now) {
  auto status = platform::statusOf(entry);
  if (!status || status->modifiedAt < now) return std::nullopt;
  // A file of an older version is its owner's word; its owner could have made it of any size,
  // so it is not read.
  if (status->owner != 0) return status->owner;
  // Root's file: the daemon wrote it, so it is small, and only root could have changed it.
  // Anything else of root's there counts as root's own.
  if (!status->regular) return 0;
  auto text = platform::readEntry(entry, kMaxFileBytes);
  if (!text) return 0;
  return readApprovedBy(*text).value_or(0);
}

// Whether another user's live approval stands at `path`, which `approver` may then not replace.
bool takenByOther(const std::string& path, uid_t approver, std::int64_t now) {
  if (approver == 0) return false;
  auto directory = approvalsDirectory(O_PATH);
  if (!directory) return false;  // nothing there yet, or the write reports why not
  const platform::ItemInDirectory entry{directory->get(), path.substr(path.rfind('/') + 1)};
  auto approvedBy = liveApprover(entry, now);
  return approvedBy && *approvedBy != approver;
}

void removeIfExpired(const platform::ItemInDirectory& entry, std::int64_t now) {
  if (!entry.name.ends_with(".json")) return;
  auto status = platform::statusOf(entry);
  if (!status || !status->regular || status->modifiedAt >= now) return;
  const std::lock_guard lock(placing);
  (void)platform::removeEntryIfSame(entry, *status);
}

}  // namespace

std::string WriteFailure::text() const { return system ? system->text() : std::string(kTakenByOtherUser); }

std::optional<WriteFailure> write(const std::string& path, std::string_view bytes, uid_t approver,
                                  std::int64_t expiresAt, std::int64_t now) {
  // Tested before anything is written, and again where the file is put in place.
  if (takenByOther(path, approver, now)) return WriteFailure{std::nullopt};
  const platform::NewFileAttributes attributes{.mode = kFileMode, .owner = {}, .modifiedAt = expiresAt};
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
  if (takenByOther(path, approver, now)) return WriteFailure{std::nullopt};
  if (auto error = file->place()) return WriteFailure{*error};
  return std::nullopt;
}

void sweep(std::int64_t now) {
  std::unique_lock lock(sweeping.mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (!sweeping.resumeAt) {
    const auto started = std::chrono::steady_clock::now();
    if (sweeping.lastPass && started - *sweeping.lastPass < kSweepInterval) return;
    sweeping.lastPass = started;
    sweeping.resumeAt = 0;
  }
  // A failure ends the pass; the next one starts in its time.
  const long position = *std::exchange(sweeping.resumeAt, std::nullopt);
  auto directory = approvalsDirectory(O_RDONLY);
  if (!directory) return;
  const auto deadline = std::chrono::steady_clock::now() + kSweepTimePerCall;
  std::size_t looked = 0;
  auto next = platform::visitEntriesFrom(directory->get(), position, [&](const std::string& name) {
    removeIfExpired({directory->get(), name}, now);
    return ++looked < kSweepEntriesPerCall && std::chrono::steady_clock::now() < deadline;
  });
  if (next) sweeping.resumeAt = *next;
}

}  // namespace vorn::approvals::ApprovalFile

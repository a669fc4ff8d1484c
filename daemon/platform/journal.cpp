#include "platform/journal.h"

#include <sys/uio.h>
// The entry names what happened; where in this file it was sent says nothing.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <mutex>

namespace vorn::platform {
namespace {

// libsystemd opens its journal socket on the first send, guarded by an atomic that a thread
// sanitizer cannot see into; sending one entry at a time makes that ordering plain. Entries are
// few (one per call that changes something), so nobody waits on this.
std::mutex sending;

}  // namespace

void sendToJournal(const JournalEntry& entry) {
  std::vector<std::string> lines;
  lines.reserve(entry.fields.size() + 3);
  lines.push_back("MESSAGE_ID=" + std::string(entry.messageId));
  lines.push_back("PRIORITY=" + std::to_string(static_cast<int>(entry.priority)));
  lines.push_back("MESSAGE=" + entry.message);
  for (const auto& [name, value] : entry.fields) lines.push_back(std::string(name) + "=" + value);

  std::vector<iovec> parts;
  parts.reserve(lines.size());
  for (auto& line : lines) parts.push_back(iovec{line.data(), line.size()});
  std::lock_guard lock(sending);
  sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
}

}  // namespace vorn::platform

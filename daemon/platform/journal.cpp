#include "platform/journal.h"

#include <sys/uio.h>
// The entry names what happened; where in this file it was sent says nothing.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

namespace vorn::platform {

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
  sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
}

}  // namespace vorn::platform

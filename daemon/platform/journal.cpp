#include "platform/journal.h"

#include <sys/uio.h>
// The entry names what happened; where in this file it was sent says nothing.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <mutex>

namespace vorn::platform {
namespace {

// libsystemd opens its journal socket on the first send, guarded by an atomic that a thread
// sanitizer cannot see into; sending one entry at a time makes that ordering plain. Entries are
// few (one per call that changes something), so nobody waits on this.
std::mutex sending;

// How the character `c` (or, when it is negative, each byte of the ill-formed sequence `bytes`)
// is written in the journal.
void appendShown(std::string& out, UChar32 c, std::string_view bytes) {
  char escape[8];
  if (c < 0) {
    for (const char byte : bytes) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(byte));
      out += escape;
    }
  } else if (c == '\\') {
    out += "\\\\";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (c == '\t') {
    out += "\\t";
  } else if (c < 0x20 || c == 0x7f) {
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
    out += escape;
  } else if (c >= 0x80 && c <= 0x9f) {
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
    out += escape;
  } else {
    out += bytes;
  }
}

}  // namespace

std::string journalText(std::string_view text, std::size_t maxBytes) {
  std::string out;
  std::string piece;
  // The length `out` had at the last character after which the cut mark still fits.
  std::size_t fits = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (int32_t at = 0; at < length;) {
    const int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    piece.clear();
    appendShown(piece, c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    if (out.size() + piece.size() > maxBytes) {
      out.resize(fits);
      out += kJournalCutMark;
      return out;
    }
    out += piece;
    if (out.size() + kJournalCutMark.size() <= maxBytes) fits = out.size();
  }
  return out;
}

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

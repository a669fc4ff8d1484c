#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::platform {

/// Syslog priorities an entry may carry.
enum class JournalPriority { Warning = 4, Notice = 5, Info = 6 };

/// One structured journal entry: its kind (`MESSAGE_ID`, 32 hexadecimal digits), priority, human
/// text (`MESSAGE`) and further fields, each a name in upper case and its value.
struct JournalEntry {
  std::string_view messageId;
  JournalPriority priority = JournalPriority::Info;
  std::string message;
  std::vector<std::pair<std::string_view, std::string>> fields;
};

/// At most this many bytes of one text from outside (a path, a name, an error) go into an entry.
inline constexpr std::size_t kMaxJournalTextBytes = 512;

/// What ends a text cut to its bound.
inline constexpr std::string_view kJournalCutMark = "…[cut]";

/// `text` as an entry may carry it: plain, and at most `maxBytes` long. Every control character
/// (below U+0020, U+007F, and U+0080 to U+009F) is written as a visible escape ("\n", "\r",
/// "\t", else "\x1b" or "\u0085"), a backslash as "\\", and a byte that is not part of valid
/// UTF-8 as "\xHH", so that no text can start a line, move a terminal's cursor or make the
/// journal show an entry as binary data. A text that does not fit is cut between two characters
/// (never inside an escape) and ends with `kJournalCutMark`, all within `maxBytes`. Reads no more
/// of `text` than it keeps, so a huge text costs no more than a short one.
std::string journalText(std::string_view text, std::size_t maxBytes = kMaxJournalTextBytes);

/// Sends `entry` to the system journal. Where no journal listens the entry is lost: nothing a
/// call does or answers depends on it.
void sendToJournal(const JournalEntry& entry);

}  // namespace vorn::platform

#pragma once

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

/// Sends `entry` to the system journal. Where no journal listens the entry is lost: nothing a
/// call does or answers depends on it.
void sendToJournal(const JournalEntry& entry);

}  // namespace vorn::platform

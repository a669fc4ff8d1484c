#include "verdict.h"

#include <cstring>

namespace vornctl {

namespace {

bool startsWith(Span text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text.size >= n && std::memcmp(text.data, prefix, n) == 0;
}

// Whether a line of `text` starts with `prefix`.
bool hasLineStarting(Span text, const char* prefix) {
  const char* end = text.data + text.size;
  for (const char* line = text.data; line < end;) {
    if (startsWith({line, static_cast<std::size_t>(end - line)}, prefix)) return true;
    const void* feed = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
    if (feed == nullptr) break;
    line = static_cast<const char*>(feed) + 1;
  }
  return false;
}

// The last line of `text` that holds anything, without its line feed.
Span lastLine(Span text) {
  std::size_t size = text.size;
  while (size > 0 && text.data[size - 1] == '\n') --size;
  std::size_t start = size;
  while (start > 0 && text.data[start - 1] != '\n') --start;
  return {text.data + start, size - start};
}

bool endsWith(Span text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size >= n && std::memcmp(text.data + text.size - n, suffix, n) == 0;
}

// purge prints nothing when it has done its work.
bool purgeFailed(Span reply) { return reply.size != 0; }

// periodic passes on what the scripts print; its own complaints start with its name, and a tool
// that could not be started is told as "failed: ...".
bool periodicFailed(Span reply) {
  return startsWith(reply, "failed: ") || hasLineStarting(reply, "periodic: ") ||
         hasLineStarting(reply, "usage: periodic");
}

// diskutil ends a reset with its summary, "reset HOME for user ... N skipped"; anything else (its
// refusal, its usage, a launch failure) means the home was not reset.
bool resetFailed(Span reply) {
  const Span last = lastLine(reply);
  return !(startsWith(last, "reset ") && endsWith(last, " skipped"));
}

bool isJsonObject(Span text) {
  std::size_t i = 0;
  while (i < text.size && (text.data[i] == ' ' || text.data[i] == '\t' || text.data[i] == '\n' || text.data[i] == '\r')) ++i;
  return i < text.size && text.data[i] == '{' && isJson(text);
}

// The JSON replies tell failures in members: an "error", "ok" or "deleted" false, or items in
// "failed". A reply that is not a JSON object is no answer the action gives when it works.
bool jsonFailed(Span reply) {
  if (!isJsonObject(reply)) return true;
  const Span error = memberOf(reply, "error");
  return (error.data != nullptr && !isLiteral(error, "null")) || isLiteral(memberOf(reply, "ok"), "false") ||
         isLiteral(memberOf(reply, "deleted"), "false") || isNonEmptyArray(memberOf(reply, "failed"));
}

struct Rule {
  const char* action;
  bool (*failed)(Span reply);
};

const Rule kRules[] = {
    {"purge", purgeFailed},
    {"periodic", periodicFailed},
    {"resetUserPermissions", resetFailed},
    {"quarantineSystemLeftovers", jsonFailed},
    {"listQuarantines", jsonFailed},
    {"restoreQuarantine", jsonFailed},
    {"deleteQuarantine", jsonFailed},
    {"registerApproval", jsonFailed},
};

}  // namespace

bool replyIsFailure(const char* action, Span reply) {
  for (const Rule& rule : kRules) {
    if (std::strcmp(rule.action, action) == 0) return rule.failed(reply);
  }
  return false;
}

}  // namespace vornctl

/*
 * Checks, queries and reindents JSON text held in spans, reading it in place without building a
 * tree. The scanners each answer the position after one token or null, and scanValue combines them
 * into a check of one whole value, holding the closer of each open container in a fixed array.
 * isJson checks a complete text. memberOf finds the raw value of one top-level member, which
 * isLiteral and isNonEmptyArray then test. printPretty reindents text without checking it.
 */
#include "json_text.h"

#include <cstring>

namespace vornctl {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

const char* skipBlanks(const char* p, const char* end) {
  while (p < end && isBlank(*p)) ++p;
  return p;
}

// Each scanner takes the position of a token's first character and answers the position just
// after the token, or null when no valid token starts there.

const char* scanString(const char* p, const char* end) {
  if (p == end || *p != '"') return nullptr;
  for (++p; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') return p + 1;
    // JSON requires control characters below 0x20 to be escaped, so a raw one makes the string
    // invalid.
    if (c < 0x20) return nullptr;
    if (c != '\\') continue;
    if (++p == end) return nullptr;
    if (*p == 'u') {
      for (int i = 0; i < 4; ++i) {
        if (++p == end || !isHex(*p)) return nullptr;
      }
    } else if (std::strchr("\"\\/bfnrt", *p) == nullptr || *p == '\0') {
      return nullptr;
    }
  }
  return nullptr;
}

const char* scanDigits(const char* p, const char* end) {
  const char* start = p;
  while (p < end && isDigit(*p)) ++p;
  return p == start ? nullptr : p;
}

const char* scanNumber(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  // A leading zero stands alone: in "012" only "0" is scanned, and the caller then fails on the
  // '1' that follows.
  if (p < end && *p == '0') {
    ++p;
  } else {
    p = scanDigits(p, end);
    if (p == nullptr) return nullptr;
  }
  if (p < end && *p == '.') {
    p = scanDigits(p + 1, end);
    if (p == nullptr) return nullptr;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    // An exponent needs at least one digit, so "1e" and "1e+" give null here.
    p = scanDigits(p, end);
  }
  return p;
}

const char* scanWord(const char* p, const char* end, const char* word) {
  const std::size_t n = std::strlen(word);
  if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return nullptr;
  return p + n;
}

const char* scanScalar(const char* p, const char* end) {
  if (p == end) return nullptr;
  switch (*p) {
    case '"': return scanString(p, end);
    case 't': return scanWord(p, end, "true");
    case 'f': return scanWord(p, end, "false");
    case 'n': return scanWord(p, end, "null");
    default: return scanNumber(p, end);
  }
}

// Answers the end of the value that starts at p (blanks before it skipped), or null when what
// starts there is not one valid value. Containers are followed with an explicit stack of
// their closing brackets, not by recursion.
const char* scanValue(const char* p, const char* end) {
  char closers[kMaxJsonDepth];
  int depth = 0;
  for (;;) {
    p = skipBlanks(p, end);
    if (p == end) return nullptr;
    if (*p == '{' || *p == '[') {
      // Nesting is refused beyond kMaxJsonDepth open containers, so the closers array is never
      // written past its end.
      if (depth == kMaxJsonDepth) return nullptr;
      const char closer = *p == '{' ? '}' : ']';
      closers[depth++] = closer;
      p = skipBlanks(p + 1, end);
      if (p < end && *p == closer) {
        ++p;
        --depth;
      } else if (closer == ']') {
        continue;  // the first element
      } else {
        p = scanString(p, end);
        if (p == nullptr) return nullptr;
        p = skipBlanks(p, end);
        if (p == end || *p != ':') return nullptr;
        ++p;
        continue;  // the first member's value
      }
    } else {
      p = scanScalar(p, end);
      if (p == nullptr) return nullptr;
    }
    // A value has ended: close what it ends, or go on to the next element or member.
    for (;;) {
      if (depth == 0) return p;
      p = skipBlanks(p, end);
      if (p == end) return nullptr;
      // A matching closer pops one level and the loop goes on, because the closed container is
      // itself a value that may end its parent: in "[[1]]" both closers are taken here.
      if (*p == closers[depth - 1]) {
        ++p;
        --depth;
        continue;
      }
      // After a comma the outer loop requires a value, so a trailing comma such as "[1,]" fails
      // when ']' reaches scanNumber.
      if (*p != ',') return nullptr;
      ++p;
      if (closers[depth - 1] == '}') {
        p = scanString(skipBlanks(p, end), end);
        if (p == nullptr) return nullptr;
        p = skipBlanks(p, end);
        if (p == end || *p != ':') return nullptr;
        ++p;
      }
      break;
    }
  }
}

void indent(std::FILE* out, int depth) {
  std::fputc('\n', out);
  for (int i = 0; i < depth; ++i) std::fputs("  ", out);
}

}  // namespace

bool isJson(Span text) {
  const char* end = text.data + text.size;
  const char* p = scanValue(text.data, end);
  // Only blanks may follow the one value, so "1 2" is rejected.
  return p != nullptr && skipBlanks(p, end) == end;
}

Span memberOf(Span object, const char* name) {
  const char* end = object.data + object.size;
  const char* p = skipBlanks(object.data, end);
  if (p == end || *p != '{') return {};
  const std::size_t nameSize = std::strlen(name);
  p = skipBlanks(p + 1, end);
  while (p < end && *p == '"') {
    const char* keyEnd = scanString(p, end);
    if (keyEnd == nullptr) return {};
    const bool match = static_cast<std::size_t>(keyEnd - p) == nameSize + 2 && std::memcmp(p + 1, name, nameSize) == 0;
    const char* value = skipBlanks(skipBlanks(keyEnd, end) + 1, end);  // past the colon
    const char* valueEnd = scanValue(value, end);
    if (valueEnd == nullptr) return {};
    if (match) return {value, static_cast<std::size_t>(valueEnd - value)};
    p = skipBlanks(valueEnd, end);
    if (p < end && *p == ',') p = skipBlanks(p + 1, end);
  }
  // A missing name or a malformed member gives an empty Span, which isLiteral and isNonEmptyArray
  // both reject.
  return {};
}

bool isLiteral(Span value, const char* word) {
  return value.data != nullptr && value.size == std::strlen(word) && std::memcmp(value.data, word, value.size) == 0;
}

bool isNonEmptyArray(Span value) {
  // Only the first byte is checked for '[', so the span must begin at the bracket, as the values
  // answered by memberOf do.
  if (value.data == nullptr || value.size == 0 || value.data[0] != '[') return false;
  const char* p = skipBlanks(value.data + 1, value.data + value.size);
  return p < value.data + value.size && *p != ']';
}

void printPretty(Span text, std::FILE* out) {
  const char* end = text.data + text.size;
  int depth = 0;
  // For {"a":[1,2]} this writes "a": [ on a line indented two spaces, writes 1, and 2 on lines
  // indented four spaces, and puts each closer back at its parent's indent.
  for (const char* p = skipBlanks(text.data, end); p < end;) {
    const char c = *p;
    if (isBlank(c)) {
      ++p;
    } else if (c == '"') {
      const char* stringEnd = scanString(p, end);
      if (stringEnd == nullptr) stringEnd = end;  // not valid JSON: copied to the end
      std::fwrite(p, 1, static_cast<std::size_t>(stringEnd - p), out);
      p = stringEnd;
    } else if (c == '{' || c == '[') {
      const char* next = skipBlanks(p + 1, end);
      if (next < end && (*next == '}' || *next == ']')) {  // empty: {} or []
        std::fputc(c, out);
        std::fputc(*next, out);
        p = next + 1;
      } else {
        std::fputc(c, out);
        indent(out, ++depth);
        p = next;
      }
    } else if (c == '}' || c == ']') {
      indent(out, --depth);
      std::fputc(c, out);
      ++p;
    } else if (c == ',') {
      std::fputc(',', out);
      indent(out, depth);
      p = skipBlanks(p + 1, end);
    } else if (c == ':') {
      std::fputs(": ", out);
      p = skipBlanks(p + 1, end);
    } else {
      // Numbers and the literals true, false and null arrive here and are copied byte by byte.
      std::fputc(c, out);
      ++p;
    }
  }
}

}  // namespace vornctl

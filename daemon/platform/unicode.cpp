/*
 * Implements the UTF-8 text helpers with ICU. Validation, repair, trimming and splitting walk the
 * bytes with U8_NEXT and U8_PREV. Case mapping and grapheme counting use ICU service objects,
 * which each thread opens lazily, once, and keeps until it exits. The break-based functions attach
 * a UText over the caller's bytes to that thread's iterator, then point the iterator at an empty
 * static buffer before the UText closes, so the next call never finds it tied to freed text. When
 * ICU cannot open or attach, lowercase answers the text unchanged, counting answers its byte
 * count, and the boundary test answers false.
 */
#include "platform/unicode.h"

#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace vorn::platform {
namespace {

struct CaseMapClose {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
struct BreakClose {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct TextClose {
  void operator()(UText* text) const { utext_close(text); }
};

// ICU service objects are costly to open and not meant for sharing between threads.
UCaseMap* rootCaseMap() {
  // Opened once per thread for the root locale (the empty locale ID), so the mapping follows no
  // particular language; callers treat a null map as unavailable.
  thread_local std::unique_ptr<UCaseMap, CaseMapClose> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapClose>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

UBreakIterator* characterBreaks() {
  // The iterator is created without text; each call attaches its own text and detaches it again
  // before returning.
  thread_local std::unique_ptr<UBreakIterator, BreakClose> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UBreakIterator, BreakClose>(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  }();
  return it.get();
}

// ICU's UTF-8 macros and functions take 32-bit lengths.
int32_t length32(std::string_view text) { return static_cast<int32_t>(text.size()); }

bool isWhitespaceOrNewline(UChar32 c) {
  // Tab, U+000A to U+000D and U+0085 are control characters (Cc), not separators, so they are
  // matched by code point before the category test.
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

}  // namespace

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t size = length32(text);
  int32_t i = 0;
  while (i < size) {
    const int32_t start = i;
    UChar32 c;
    // On an ill-formed sequence U8_NEXT sets c negative and skips only its longest bad prefix, so
    // "a\xC3(" gives "a", one U+FFFD, then "(".
    U8_NEXT(bytes, i, size, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      // Well-formed sequences are copied byte for byte, so valid input comes back unchanged.
      out.append(text.data() + start, static_cast<size_t>(i - start));
    }
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t size = length32(text);
  for (int32_t i = 0; i < size;) {
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    if (c < 0) return false;
  }
  return true;
}

std::string lowercase(std::string_view text) {
  UCaseMap* map = rootCaseMap();
  if (map == nullptr || text.empty()) return std::string(text);
  // Lower-casing can lengthen text, so 16 spare bytes avoid a second pass in most cases. On
  // overflow, ICU's reported length n sizes the retry exactly; a second overflow or any other
  // failure returns the text unchanged.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(map, out.data(), length32(out), text.data(), length32(text), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return std::string(text);
}

std::vector<std::string> lettersMarksNumbersRuns(std::string_view text) {
  std::vector<std::string> runs;
  std::string current;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t size = length32(text);
  for (int32_t i = 0; i < size;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, size, c);
    // Ill-formed bytes (c < 0) are not kept, so they split runs like punctuation: "Foo-Bar 2"
    // gives "Foo", "Bar" and "2".
    const bool kept = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    if (kept) {
      current.append(text.data() + start, static_cast<size_t>(i - start));
    } else if (!current.empty()) {
      runs.push_back(std::move(current));
      // A moved-from string has no guaranteed contents, so it is emptied before the next run
      // builds on it.
      current.clear();
    }
  }
  if (!current.empty()) runs.push_back(std::move(current));
  return runs;
}

namespace {

// Counts the characters of `text`, but stops once the count passes `stopAfter`.
std::size_t countCharacters(std::string_view text, std::size_t stopAfter) {
  // Empty text answers 0 without touching the iterator.
  if (text.empty()) return 0;
  UBreakIterator* it = characterBreaks();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextClose> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  if (it == nullptr || U_FAILURE(status)) return text.size();
  ubrk_setUText(it, utext.get(), &status);
  if (U_FAILURE(status)) return text.size();
  // Each ubrk_next passes one grapheme cluster; with stopAfter 3 the loop stops after at most 4
  // clusters.
  std::size_t count = 0;
  while (count <= stopAfter && ubrk_next(it) != UBRK_DONE) ++count;
  // Detach the iterator from the text before the text goes away.
  static const UChar kNothing[1] = {0};
  // The count is already known, so a failed detach is ignored.
  UErrorCode ignored = U_ZERO_ERROR;
  ubrk_setText(it, kNothing, 0, &ignored);
  return count;
}

}  // namespace

// With SIZE_MAX the count can never pass stopAfter, so every cluster is counted.
std::size_t characterCount(std::string_view text) { return countCharacters(text, SIZE_MAX); }

bool atMostCharacters(std::string_view text, std::size_t limit) {
  // Every character takes at least one byte.
  return text.size() <= limit || countCharacters(text, limit) <= limit;
}

bool isCharacterBoundary(std::string_view text, std::size_t offset) {
  // Both ends count as boundaries, even for empty text; an offset past the end is never one.
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  // Between an ASCII character and a printable ASCII one no rule of UAX #29 joins the two, so
  // the common case needs no break iterator.
  const auto before = static_cast<unsigned char>(text[offset - 1]);
  const auto after = static_cast<unsigned char>(text[offset]);
  // A control character after the offset still goes to the iterator, so the offset between "\r"
  // and "\n", one cluster, is rightly not a boundary.
  if (before < 0x80 && after >= 0x20 && after < 0x7F) return true;
  UBreakIterator* it = characterBreaks();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextClose> utext(utext_openUTF8(nullptr, text.data(), length32(text), &status));
  if (it == nullptr || U_FAILURE(status)) return false;
  ubrk_setUText(it, utext.get(), &status);
  if (U_FAILURE(status)) return false;
  // A UText over UTF-8 indexes the iterator by byte.
  const bool boundary = ubrk_isBoundary(it, static_cast<int32_t>(offset)) != 0;
  static const UChar kNothing[1] = {0};
  UErrorCode ignored = U_ZERO_ERROR;
  ubrk_setText(it, kNothing, 0, &ignored);
  return boundary;
}

bool hasCharacterPrefix(std::string_view text, std::string_view prefix) {
  // Matching bytes alone do not suffice: for text "e" plus U+0301 and prefix "e", offset 1 lies
  // before the combining mark, so the answer is false.
  return text.starts_with(prefix) && isCharacterBoundary(text, prefix.size());
}

bool containsCharacters(std::string_view text, std::string_view part) {
  // The search resumes one byte after each hit, so overlapping occurrences are tried too. An empty
  // part is found at 0, where both ends are boundaries.
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    if (isCharacterBoundary(text, at) && isCharacterBoundary(text, at + part.size())) return true;
  }
  return false;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  int32_t start = 0;
  int32_t end = length32(text);
  while (start < end) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(bytes, next, end, c);
    // An ill-formed sequence stops trimming, like any non-space character.
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    start = next;
  }
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    // U8_PREV never steps below start, so the backward scan cannot cross what the forward scan
    // kept.
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !isWhitespaceOrNewline(c)) break;
    end = previous;
  }
  // The result views the caller's bytes and is valid only while they are.
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace vorn::platform

#pragma once

// Just enough JSON for vornctl: telling whether a reply is JSON, finding its top-level members,
// and printing it indented. In plain C-library code with no allocation, so vornctl loads nothing
// of the C++ runtime; nesting is bounded, so no reply can make it recurse or run out of memory.

#include <cstddef>
#include <cstdio>

namespace vornctl {

/// A piece of a text, not NUL-terminated.
struct Span {
  const char* data = nullptr;
  std::size_t size = 0;
};

/// Nesting deeper than this is not read as JSON (the helper's replies nest four levels).
inline constexpr int kMaxJsonDepth = 256;

/// Whether `text` is exactly one JSON value, with blanks around it allowed.
bool isJson(Span text);

/// The value of the top-level member `name` of `object`, which must be a valid JSON object
/// (see isJson); none (a null data pointer) when it is not an object or has no such member.
/// Member names are compared as written, escapes included.
Span memberOf(Span object, const char* name);

/// Whether `value` is the literal `word` (true, false, null).
bool isLiteral(Span value, const char* word);

/// Whether `value` is an array with at least one element.
bool isNonEmptyArray(Span value);

/// Writes valid JSON `text` indented by two blanks per level, one member or element a line,
/// without a final line feed. Strings are copied as written.
void printPretty(Span text, std::FILE* out);

}  // namespace vornctl

#include "platform/character_limit.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace vorn::platform {
namespace {

struct BreakClose {
  void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct TextClose {
  void operator()(UText* text) const { utext_close(text); }
};

// A break iterator is costly to open and must not be shared between threads.
UBreakIterator* characterBreaks() {
  thread_local std::unique_ptr<UBreakIterator, BreakClose> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UBreakIterator, BreakClose>(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  }();
  return it.get();
}

}  // namespace

bool atMostCharacters(std::string_view text, std::size_t limit) {
  // Every character takes at least one byte.
  if (text.size() <= limit) return true;
  UBreakIterator* it = characterBreaks();
  if (it == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextClose> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  if (U_FAILURE(status)) return false;
  ubrk_setUText(it, utext.get(), &status);
  if (U_FAILURE(status)) return false;
  std::size_t count = 0;
  while (count <= limit && ubrk_next(it) != UBRK_DONE) ++count;
  // Detach the iterator from the text before the text goes away.
  static const UChar kNothing[1] = {0};
  UErrorCode ignored = U_ZERO_ERROR;
  ubrk_setText(it, kNothing, 0, &ignored);
  return count <= limit;
}

}  // namespace vorn::platform

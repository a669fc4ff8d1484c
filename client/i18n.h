#pragma once

// vornctl's own texts follow the user's locale through gettext (text domain "vornctl"); the
// helper's replies are the helper's and pass through unchanged.

#include <libintl.h>

/// The translation of `text` in the user's language.
#define _(text) gettext(text)
/// Marks `text` for translation where it is defined; it is translated where it is printed.
#define N_(text) text

#pragma once

#include <string>
#include <string_view>

namespace vorn::tools {

/// `text` made safe for one line of output: well-formed UTF-8 passes unchanged, while every byte
/// of an ill-formed sequence, every control character (C0, DEL, C1) and the backslash become
/// "\ooo" (three octal digits). A file name a user chose can then neither break a line nor make
/// the whole output invalid UTF-8.
std::string printable(std::string_view text);

}  // namespace vorn::tools

#pragma once

#include <string>

namespace vorn::platform {

/// A fresh random UUID in canonical upper-case text, such as "5C1E2A9B-3F4D-4E7A-9B21-7C8D9E0F1A2B".
std::string newUuid();

}  // namespace vorn::platform

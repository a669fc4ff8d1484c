#include "platform/system_error.h"

#include <cstring>

namespace vorn::platform {

std::string SystemError::text() const {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be `buffer`.
  return ::strerror_r(code, buffer, sizeof buffer);
}

}  // namespace vorn::platform

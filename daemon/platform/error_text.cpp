#include <cstring>

#include "platform/result.h"

namespace vorn::platform {

std::string errorText(int error) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be `buffer`.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace vorn::platform

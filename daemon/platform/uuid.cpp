#include "platform/uuid.h"

#include <sys/random.h>
#include <uuid/uuid.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace vorn::platform {
namespace {

bool fillRandom(unsigned char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::getrandom(bytes, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string upperText(const uuid_t id) {
  char text[37];
  uuid_unparse_upper(id, text);
  return text;
}

}  // namespace

std::string newUuid() {
  // libuuid asks the kernel for every identifier; a run names thousands of items, so the random
  // bytes are drawn in blocks and only laid out and formatted here.
  thread_local std::array<unsigned char, 4096> pool;
  thread_local std::size_t used = pool.size();
  uuid_t id;
  if (used + sizeof id > pool.size()) {
    if (!fillRandom(pool.data(), pool.size())) {
      uuid_generate_random(id);
      return upperText(id);
    }
    used = 0;
  }
  std::memcpy(id, pool.data() + used, sizeof id);
  used += sizeof id;
  id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);  // version 4: random
  id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  return upperText(id);
}

}  // namespace vorn::platform

// purge: writes every file system's dirty data out, then drops the clean page cache, dentries
// and inodes.

#include <cstdio>

#include "purge/drop_caches.h"

int main(int argc, char**) {
  if (argc != 1) {
    std::fputs("purge: takes no arguments\n", stderr);
    return 1;
  }
  if (const auto error = vorn::tools::syncAndDropCaches()) {
    std::fprintf(stderr, "purge: %s: %s\n", vorn::tools::kDropCaches, error->text().c_str());
    return 1;
  }
  return 0;
}

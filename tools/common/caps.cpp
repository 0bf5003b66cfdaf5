#include "caps.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "output.h"

uint64_t UnpackByteLimit(const char* tool) {
  const uint64_t kDefault = 256;
  const char* v = getenv("ZIPGLASS_UNPACK_LIMIT_MB");
  if (!v || !*v) return kDefault << 20;
  char* end = nullptr;
  errno = 0;
  unsigned long long mb = strtoull(v, &end, 10);
  if (errno || *end || mb == 0 || mb > (1ull << 30) || v[0] == '-') {
    ToolSay(tool, std::string("ZIPGLASS_UNPACK_LIMIT_MB is not a number of megabytes: ") + v +
                      "; the limit stays at " + std::to_string(kDefault) + " MB");
    return kDefault << 20;
  }
  return static_cast<uint64_t>(mb) << 20;
}

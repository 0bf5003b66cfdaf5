/*
 * Takes a run's limits from environment variables, with a default for each one unset, empty or
 * unusable, and turns megabytes into bytes.
 */
#include "caps.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "output.h"

namespace {

// A whole number from 1 to most, or fallback (reported when the variable
// holds something else).
uint64_t Setting(const char* tool, const char* name, uint64_t fallback, uint64_t most,
                 const char* unit, const char* shortUnit) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  // strtoull leaves errno alone on success, so an old error would reject a good value.
  errno = 0;
  unsigned long long n = strtoull(v, &end, 10);
  // strtoull negates in unsigned arithmetic: "-18446744073709551615" would come back as 1 and pass
  // the range test.
  if (errno || *end || n == 0 || n > most || v[0] == '-') {
    ToolSay(tool, std::string(name) + " is not a number of " + unit + ": " + v +
                      "; the limit stays at " + std::to_string(fallback) + " " + shortUnit);
    return fallback;
  }
  return n;
}

}  // namespace

Caps ReadCaps(const char* tool) {
  Caps c;
  // The largest setting, 2^30, becomes 2^50 bytes, so the shift cannot overflow.
  c.bytes = Setting(tool, "ZIPGLASS_UNPACK_LIMIT_MB", 256, 1ull << 30, "megabytes", "MB") << 20;
  c.entries = 10000;
  c.memory = Setting(tool, "ZIPGLASS_UNPACK_MEMORY_MB", 1024, 1ull << 30, "megabytes", "MB") << 20;
  c.cpuSeconds = static_cast<unsigned>(
      Setting(tool, "ZIPGLASS_UNPACK_CPU_SECONDS", 60, 1u << 20, "seconds", "s"));
  return c;
}

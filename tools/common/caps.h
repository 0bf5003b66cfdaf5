// The most the stand-ins unpack in one run, and the most one extractor may
// take of the machine on the way.
#pragma once
#include <cstddef>
#include <cstdint>

struct Caps {
  uint64_t bytes;       // ZIPGLASS_UNPACK_LIMIT_MB mebibytes, 256 unless set
  size_t entries;       // 10,000
  uint64_t memory;      // ZIPGLASS_UNPACK_MEMORY_MB mebibytes resident, 1024 unless set
  unsigned cpuSeconds;  // ZIPGLASS_UNPACK_CPU_SECONDS of processor time, 60 unless set
};

// The caps in force; a value that is not a whole number is reported under
// tool's name and the default kept.
Caps ReadCaps(const char* tool);

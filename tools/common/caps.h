// The most the stand-ins unpack in one run.
#pragma once
#include <cstddef>
#include <cstdint>

// ZIPGLASS_UNPACK_LIMIT_MB mebibytes (256 unless set); a value that is not
// a number of megabytes is reported under tool's name and the default kept.
uint64_t UnpackByteLimit(const char* tool);
const size_t kEntryLimit = 10000;

// Which archiver a file needs, from its first five bytes.
#pragma once
#include <cstdint>

#include "pc/pstring.h"

enum ArchiveKind : uint8_t {
  NotFound = 0,
  Unknown = 1,
  Zip = 2,
  Zoo = 3,
  Arc = 4,
  Lzh = 5,
  Pak = 6,
  Arj = 7
};

ArchiveKind IdentifyArchive(const PString& fileName);
// The start-up report line on the local console.
void IdentifyStartupReport();

// Which archiver a file needs, from its first bytes; for a file they do not
// name, from the marks a self-extracting or padded archive leaves.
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
  Arj = 7,
  Rar = 8,
  SevenZip = 9,
  Cab = 10,
  Gzip = 11,
  Bzip2 = 12,
  Xz = 13,
  Tar = 14
};

ArchiveKind IdentifyArchive(const PString& fileName);
// The start-up report line on the local console.
void IdentifyStartupReport();

// Whether a picked name (upper case) names an archive the browser opens one
// level deeper.
bool IsNestedArchiveName(const PString& upper);

// Small archives made by hand, for formats and entries that Debian's tools
// will not write (links, climbing names, control codes, PAK methods).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ArchiveEntry {
  std::string name, data;
  uint32_t mode = 0100644;  // a symbolic link: 0120777 with the target as data
  char arcMethod = 2;       // ARC and PAK: 2 stored, 11 PAK's "distilled"
};

// Stored ZIP entries made on Unix, so that unzip restores links.
std::string MakeZip(const std::vector<ArchiveEntry>& entries);
// Stored (-lh0-) entries with level-0 headers.
std::string MakeLzh(const std::vector<ArchiveEntry>& entries);
// Stored (method 2) entries in the ARC header format, which PAK shares;
// arcMethod picks another method byte.
std::string MakeArc(const std::vector<ArchiveEntry>& entries);

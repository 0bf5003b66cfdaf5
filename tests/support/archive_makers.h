// Small archives made by hand, for formats and entries that Debian's tools
// will not write (links, climbing names, control codes, PAK methods), and
// for RAR, whose packer is not free: stored members, written from the
// formats' published descriptions.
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
// Entries in the ARC header format, which PAK shares: stored (method 2), or
// with arcMethod 11 PAK's "distilled" (literals only; unar reads an archive
// only where its first member packs smaller than it is); any other method
// byte keeps the data as it is.
std::string MakeArc(const std::vector<ArchiveEntry>& entries);
// Stored RAR members made on Unix, in the RAR 1.5-4 format (version 4) or
// the RAR 5 format; a link is a Unix symbolic link.
std::string MakeRar(const std::vector<ArchiveEntry>& entries, int version);
// Stored ZOO members; a name's directory goes into the long-name part.
std::string MakeZoo(const std::vector<ArchiveEntry>& entries);
// A cabinet of one folder without compression; names kept as given.
std::string MakeCab(const std::vector<ArchiveEntry>& entries);

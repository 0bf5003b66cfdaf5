// The archiver stand-ins: one row each, under the DOS name the door runs it
// by, with the command words it takes and the Debian extractors it tries in
// order, the one that reads the kind most fully first.
#include "standins.h"

#include <strings.h>

namespace {

// unar (The Unarchiver) reads nearly every kind, RAR 1.5 to 5 and ZOO
// included; it renames a member rather than replace another, and leaves an
// archive inside the archive packed. Given the archive's path rather than a
// descriptor, it names a lone compressed file after the archive and reads a
// .tar.gz or .tgz as the tar it holds.
const ExtractorCommand kUnar{{"unar", "-r", "-D", "-nr", "-k", "skip", "-o", ".", "{FD}"}, "unar"};
const ExtractorCommand kUnarByName{{"unar", "-r", "-D", "-k", "skip", "-o", ".", "{A}"}, "unar"};
// 7-Zip reads every method of its own format and of ZIP; it renames rather
// than replaces, and turns links that point outside into harmless ones.
const ExtractorCommand k7zip{{"7zz", "x", "-aou", "-bd", "-bsp0", "{FD}"}, "7zip"};
// libarchive's reader, fuzzed without end: refuses names that climb and
// strips absolute ones. Only for kinds whose own signature decides the format
// it reads, since it takes any text it meets for an mtree description of
// files on this machine.
const ExtractorCommand kBsdtar{{"bsdtar", "-x", "-o", "-f", "{FD}"}, "libarchive-tools"};
const ExtractorCommand kNomarch{{"nomarch", "-U", "{FD}"}, "nomarch"};

struct StandIn {
  const char* dosName;  // upper case
  ArchiverJob job;
};

const StandIn kStandIns[] = {
    // Pkunzip.exe -o <archive> <directory>: ZIP archives, through unzip; one
    // whose methods unzip lacks (LZMA, PPMd, XZ) through 7-Zip.
    // unzip's 1 is a warning, given for a self-extracting archive.
    {"PKUNZIP.EXE", {"PKUNZIP", {}, {{{"unzip", "-o", "{FD}"}, "unzip", {0, 1}}, k7zip, kUnar}}},
    // ARJ.exe e -y <archive> <directory> *.*: ARJ archives, through arj. arj
    // adds ".arj" to a name it cannot find, so it gets the archive's real
    // path.
    {"ARJ.EXE", {"ARJ", {"E", "X"}, {{{"arj", "x", "-y", "{A}"}, "arj"}}, true}},
    // Lha.exe e /m <archive> <directory\>: LZH archives, through lhasa.
    {"LHA.EXE",
     {"LHA", {"E", "X"}, {{{"lhasa", "xf", "{FD}"}, "lhasa"}, {{"lha", "xf", "{FD}"}, "lha"}}}},
    // PAK.EXE E /WA <archive> <directory>: PAK archives, through unar, which
    // decodes PAK's own "distilled" method. nomarch, where unar is missing
    // or fails, reads the methods PAK shares with ARC.
    {"PAK.EXE", {"PAK", {"E", "X"}, {kUnar, kNomarch}}},
    // PKUNPAK.exe <archive> <directory> /R: ARC archives (and PAK archives
    // named .ARC), through unar, or nomarch.
    {"PKUNPAK.EXE", {"PKUNPAK", {}, {kUnar, kNomarch}}},
    // UNRAR.EXE e -y <archive> <directory\>: RAR 1.5 to 5, through unar,
    // which reads every RAR method and checks every member. libarchive
    // (and unrar-free, built on it) is no second choice: it passes a stored
    // member whose CRC is wrong.
    {"UNRAR.EXE", {"UNRAR", {"E", "X"}, {kUnar}}},
    // 7Z.EXE e -y <archive> <directory>: 7-Zip archives, through 7-Zip
    // itself; libarchive and unar read most methods.
    {"7Z.EXE", {"7Z", {"E", "X"}, {k7zip, kBsdtar, kUnar}}},
    // CABARC.EXE -o X <cabinet> <directory\>: cabinets, through cabextract,
    // which reads MSZIP, Quantum and LZX and checks every block, or
    // libarchive (no Quantum). unar reads them too but skips the checks.
    {"CABARC.EXE",
     {"CABARC", {"X", "E"}, {{{"cabextract", "-q", "-d", ".", "{FD}"}, "cabextract"}, kBsdtar}}},
    // UNZOO.EXE -x -o <archive> <directory>: ZOO archives, through unar (the
    // zoo program left Debian).
    {"UNZOO.EXE", {"UNZOO", {}, {kUnar}}},
    // TAR.EXE -x -f <archive> -C <directory>: tar, plain or compressed with
    // gzip, bzip2 or xz, through GNU tar, which reads tar alone (and finds
    // nothing in a compressed file that holds no tar); a lone compressed
    // file through unar.
    {"TAR.EXE",
     {"TAR",
      {},
      {{{"tar", "-x", "--no-same-owner", "--no-same-permissions", "-f", "{FD}"}, "tar", {0}, true},
       kUnarByName}}},
};

}  // namespace

const ArchiverJob* FindStandIn(const char* name) {
  for (const StandIn& s : kStandIns)
    if (strcasecmp(name, s.dosName) == 0) return &s.job;
  return nullptr;
}

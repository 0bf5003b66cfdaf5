// The archiver stand-ins: one row each, under the DOS name the door runs it
// by, with the command words it takes and the Debian extractors it tries in
// order.
#include "standins.h"

#include <strings.h>

namespace {

struct StandIn {
  const char* dosName;  // upper case
  ArchiverJob job;
};

const StandIn kStandIns[] = {
    // Pkunzip.exe -o <archive> <directory>: ZIP archives, through unzip.
    {"PKUNZIP.EXE", {"PKUNZIP", {}, {{{"unzip", "-o", "{FD}"}}}}},
    // ARJ.exe e -y <archive> <directory> *.*: ARJ archives, through arj. arj
    // adds ".arj" to a name it cannot find, so it gets the archive's real
    // path.
    {"ARJ.EXE", {"ARJ", {"E", "X"}, {{{"arj", "e", "-y", "{A}"}}}, true}},
    // Lha.exe e /m <archive> <directory\>: LZH archives, through lhasa.
    {"LHA.EXE", {"LHA", {"E", "X"}, {{{"lhasa", "xfi", "{FD}"}}, {{"lha", "xfi", "{FD}"}}}}},
    // PAK.EXE E /WA <archive> <directory>: PAK archives, through unar, which
    // decodes PAK's own "distilled" method. nomarch, where unar is missing,
    // reads the methods PAK shares with ARC.
    {"PAK.EXE", {"PAK", {"E", "X"}, {kUnarCommand, {{"nomarch", "-U", "{FD}"}}}}},
    // PKUNPAK.exe <archive> <directory> /R: ARC archives (and PAK archives
    // named .ARC), through unar, or nomarch where unar is missing.
    {"PKUNPAK.EXE", {"PKUNPAK", {}, {kUnarCommand, {{"nomarch", "-U", "{FD}"}}}}},
};

}  // namespace

const ArchiverJob* FindStandIn(const char* name) {
  for (const StandIn& s : kStandIns)
    if (strcasecmp(name, s.dosName) == 0) return &s.job;
  return nullptr;
}

#include "app/cleanup.h"

#include <vector>

#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "door/colors.h"
#include "door/output.h"
#include "pc/crt.h"
#include "pc/dos.h"

namespace {
// Normal files only: read-only and archive entries, no hidden, system,
// directory or volume-label entries.
constexpr uint8_t NormalFiles = AttrArchive;

bool Kept(const std::vector<PString>& kept, const PString& name) {
  for (const PString& k : kept)
    if (k == name) return true;
  return false;
}

// Finds the next entry of the search that is not a file already kept.
bool NextCandidate(SearchRec& rec, const std::vector<PString>& kept, bool first,
                   const PString& pattern) {
  uint16_t r = first ? DosFindFirst(pattern, NormalFiles, rec) : DosFindNext(rec);
  while (r == 0 && Kept(kept, rec.name)) r = DosFindNext(rec);
  return r == 0;
}

// Deletes the files of directory, one dot each. true when the directory had
// no file at all (the message has been given).
bool DeleteFiles(const PString& directory) {
  PString pattern = directory + "\\*.*";
  // Files that could not be deleted are passed over from then on, so the
  // search that starts again each pass cannot keep meeting them.
  std::vector<PString> kept;
  SearchRec rec;
  for (;;) {
    DoorSetColor(15, 0);
    DoorWrite(".");
    // Without a directory "\*.*" would be the root: an empty name is
    // taken as an empty directory.
    if (directory.Empty() || !NextCandidate(rec, kept, true, pattern)) {
      if (!kept.empty()) return false;
      TwoToneBeep();
      ConsoleWriteLn("   No files to        Delete    ");
      return true;
    }
    if (DosDeleteIn(directory, rec.name) != 0) kept.push_back(rec.name);
    if (!NextCandidate(rec, kept, false, pattern)) return false;
  }
}
}  // namespace

void CleanUnpackDirectory() {
  DoorGotoXY(1, 2);
  DoorSetColor(2, 0);
  DoorClrScr(1);
  DoorWrite("Cleaning Up ");
  DeleteFiles(UnpackDirectory);
}

void CleanWorkDirectory() {
  DoorGotoXY(1, 22);
  DoorSetColor(12, 0);
  DoorClrEol();
  DoorWrite("Cleaning Up ");
  if (DeleteFiles(WorkDirectory)) return;
  DoorGotoXY(1, 22);
  DoorSetColor(12, 0);
  DoorClrEol();
  DoorGotoXY(1, 21);
}

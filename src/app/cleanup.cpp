#include "app/cleanup.h"

#include <vector>

#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "door/colors.h"
#include "door/output.h"
#include "door/session.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"

// Longer than 8.3, so no archiver's member can take its name.
const char WorkLockName[] = "ZIPGLASS.LOCK";

namespace {
// Normal files only: read-only and archive entries, no hidden, system,
// directory or volume-label entries.
constexpr uint8_t NormalFiles = AttrArchive;

bool Listed(const std::vector<PString>& names, const PString& name) {
  for (const PString& n : names)
    if (n == name) return true;
  return false;
}

bool IsWorkLock(const PString& name) { return UpCase(name) == WorkLockName; }

// Finds the next entry of the search that is neither a file already kept
// nor the work directory's lock.
bool NextCandidate(SearchRec& rec, const std::vector<PString>& kept, bool first,
                   const PString& pattern) {
  uint16_t r = first ? DosFindFirst(pattern, NormalFiles, rec) : DosFindNext(rec);
  while (r == 0 && (Listed(kept, rec.name) || IsWorkLock(rec.name))) r = DosFindNext(rec);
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

// The same without a word on either screen: for a caller who may be gone.
void DeleteFilesQuietly(const PString& directory) {
  if (directory.Empty()) return;
  std::vector<PString> names;
  SearchRec rec;
  for (bool more = NextCandidate(rec, names, true, directory + "\\*.*"); more;
       more = NextCandidate(rec, names, false, PString()))
    names.push_back(rec.name);
  for (const PString& name : names) DosDeleteIn(directory, name);
}

ExitHandler previousExit = nullptr;
bool workHeld = false;
uint16_t workLock = 0;
// A directory that may hold a caller's files: unpacked into and not yet
// emptied.
bool unpackInUse = false, workInUse = false;

PString LockPath(const PString& directory) { return directory + "\\" + WorkLockName; }

enum class Hold { Taken, Busy, Unheld };
// Whether the lock just taken was left by a node that never reached its end.
bool lockLeftOver = false;

// Holds directory for this node. Busy when a live node holds it; Unheld
// when it can take no lock (a read-only directory, a file system without
// locks), which leaves it as it is.
Hold HoldDirectory(const PString& directory) {
  PString lock = LockPath(directory);
  // The holder removes the lock as it ends: a lock taken on a name that went
  // meanwhile holds nothing, and the name is taken again.
  for (int attempt = 0; attempt < 3; attempt++) {
    uint16_t handle;
    uint16_t err = DosCreateNew(lock, 0, handle);
    lockLeftOver = err == 80;
    if (lockLeftOver) err = DosOpen(lock, 2, handle);
    if (lockLeftOver && err == 2) continue;  // its holder has just removed it
    if (err != 0) return Hold::Unheld;
    err = DosLockFileWait(handle, 0);
    if (err != 0) {
      DosClose(handle);
      return err == 33 ? Hold::Busy : Hold::Unheld;
    }
    if (DirEntryExists(lock)) {
      workLock = handle;
      workHeld = true;
      return Hold::Taken;
    }
    DosClose(handle);
  }
  return Hold::Busy;
}

// Runs at every end from the claim on, before the door's own exit routine
// closes the line.
void NodeDirectoriesExit() {
  ExitProc = previousExit;
  if (unpackInUse) DeleteFilesQuietly(UnpackDirectory);
  if (workInUse) DeleteFilesQuietly(WorkDirectory);
  if (workHeld) {
    DosDelete(LockPath(WorkDirectory));
    DosClose(workLock);
    workHeld = false;
  }
}

[[noreturn]] void WorkDirectoryBusy(const PString& own) {
  ConsoleWriteLn(PString("ERROR: ") + WorkDirectory + " and " + own +
                 " are in use by other nodes; give each node a WORK DIRECTORY of its own");
  DoorWriteLn("The work directory is in use by other nodes, returning to BBS.");
  Halt(0);
}
}  // namespace

void CleanUnpackDirectory() {
  DoorGotoXY(1, 2);
  DoorSetColor(2, 0);
  DoorClrScr(1);
  DoorWrite("Cleaning Up ");
  DeleteFiles(UnpackDirectory);
  unpackInUse = false;
}

void CleanWorkDirectory() {
  DoorGotoXY(1, 22);
  DoorSetColor(12, 0);
  DoorClrEol();
  DoorWrite("Cleaning Up ");
  bool empty = DeleteFiles(WorkDirectory);
  workInUse = false;
  if (empty) return;
  DoorGotoXY(1, 22);
  DoorSetColor(12, 0);
  DoorClrEol();
  DoorGotoXY(1, 21);
}

void ClaimNodeDirectories() {
  if (!WorkDirectory.Empty() && HoldDirectory(WorkDirectory) == Hold::Busy) {
    PString own = WorkDirectory + "\\NODE" + IntText(DoorSession.NodeNumber);
    // A name that would not fit whole could name another node's directory.
    if (own.Length() + 13 > 255) WorkDirectoryBusy(own);
    DosMkDir(own);
    if (HoldDirectory(own) != Hold::Taken) WorkDirectoryBusy(own);
    WorkDirectory = own;
  }
  // The unpack directory is the node's own and is emptied after every
  // listing anyway. The work directory is emptied only when a node that
  // held it never reached its end: a sysop may have pointed it at a
  // directory of other files.
  DeleteFilesQuietly(UnpackDirectory);
  if (workHeld && lockLeftOver) DeleteFilesQuietly(WorkDirectory);
  unpackInUse = true;
  previousExit = ExitProc;
  ExitProc = NodeDirectoriesExit;
}

void WorkDirectoryInUse() { workInUse = true; }

void ResetCleanup() {
  previousExit = nullptr;
  workHeld = lockLeftOver = unpackInUse = workInUse = false;
  workLock = 0;
}

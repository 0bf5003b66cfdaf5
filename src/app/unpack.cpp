#include "app/unpack.h"

#include "app/cleanup.h"
#include "app/cmdline.h"
#include "app/identify.h"
#include "app/pager.h"
#include "app/viewercfg.h"
#include "comm/serial.h"
#include "door/keywait.h"
#include "door/output.h"
#include "door/session.h"
#include "door/statusline.h"
#include "dos/exec.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"

PString UnpackNotice;

namespace {

void NotSupported(bool nested) {
  DoorWriteLn("File Type Not Supported");
  if (nested) DosChDir(SavedDirectory);
  Halt(0);
}

// While the archiver runs nobody waits for a key, so the session's watch
// runs here: a caller who hangs up or runs out of time must not leave the
// node held by an archiver that never ends. The archiver goes first, then
// the session ends as it would at a key wait.
void WatchArchiver() {
  if (!DoorSession.LocalMode && !SerialCarrier()) {
    DosEndChild();
    CarrierLoss();
  }
  if (TimeLimitReached()) {
    DosEndChild();
    TimeLimitEnd();
  }
  if (ConsoleLost()) {
    DosEndChild();
    ConsoleLostCheck();
  }
}

// The archiver's messages begin with its name: "PKUNZIP: ...".
PString archiverPrefix;

// What the archiver said of its own, the last word kept: why it refused the
// archive or left part of it, for the caller as well as the sysop. It may
// follow the unfinished line of an extractor it stopped.
void HearArchiver(const PString& line) {
  int at = Pos(archiverPrefix, UpCase(line));
  if (at != 0) UnpackNotice = Copy(line, at, line.Length() - at + 1);
}

// The archiver's name as its messages begin, from the program the door
// starts: the interpreter's first word, or the program itself.
PString PrefixOf(const std::string& program, const std::string& tail) {
  std::string word = program;
  if (program == GetEnvWhole("COMSPEC") && tail.size() > 2)
    word = tail.substr(2, tail.find(' ') - 2);
  while (!word.empty() && word.back() == ' ') word.pop_back();
  size_t start = word.find_last_of("\\/:");
  word = word.substr(start == std::string::npos ? 0 : start + 1);
  return UpCase(PString(word.substr(0, word.find('.')))) + ": ";
}

// Runs the archiver; returns only when it could be started.
void RunArchiver(const std::string& program, const std::string& tail, bool nested) {
  ExecWatch = WatchArchiver;
  UnpackNotice = PString();
  archiverPrefix = PrefixOf(program, tail);
  ExecLineHeard = HearArchiver;
  // From before the archiver writes into it, the directory lists the
  // members in the order they arrive: the archive's.
  DosWatchDirectory(nested ? WorkDirectory : UnpackDirectory);
  ExecRedirected(program, tail);
  ExecLineHeard = nullptr;
  if (LastDosError != 0) {
    DoorWriteLn("Pkzip Failed ");
    if (nested) DosChDir(SavedDirectory);
    Halt(0);
  }
}

// A picked name must stay one plain name of the unpack directory. The
// command tail is split at blanks, so a name holding one would hand the
// archiver words of the caller's choosing (another target directory, say);
// a drive or a directory would name an archive elsewhere. Trailing blanks
// are dropped by DOS anyway.
bool PlainNameForCommandLine(const PString& name) {
  int end = name.Length();
  while (end > 0 && name[end - 1] == ' ') end--;
  for (int i = 0; i < end; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c <= ' ' || c == 0x7F || c == ':' || c == '\\' || c == '/') return false;
  }
  return end > 0;
}

}  // namespace

bool ChooseArchiverCommand(const PString& archive, const PString& arcName, const PString& dir,
                           std::string& programPath, std::string& commandTail) {
  // Host paths, joined whole: a DOS text would cut the target directory off
  // at 255 characters.
  const std::string r = ArchiverDirectory.Str(), a = archive.Str(), d = dir.Str();
  const std::string comspec = GetEnvWhole("COMSPEC");
  ArchiveKind kind = IdentifyArchive(archive);
  switch (kind) {
    case Zip:
      programPath = comspec;
      commandTail = "/C" + r + "\\" + "Pkunzip.exe -o " + " " + a + " " + d;
      return true;
    case Arj:
      programPath = comspec;
      commandTail = "/C" + r + "\\" + "ARJ.exe" + " e -y " + a + " " + d + " *.*";
      return true;
    default:
      break;
  }
  if (Contains(UpCase(arcName), ".ARC")) {
    programPath = r + "\\" + "PKUNPAK.exe ";
    commandTail = a + " " + d + " /R";
    return true;
  }
  std::string d2 = d;
  if (d2.empty() || d2.back() != '\\') d2 += '\\';
  programPath = comspec;
  switch (kind) {
    case Lzh:
      commandTail = "/C" + r + "\\" + "Lha.exe e /m " + " " + a + " " + d2;
      return true;
    case Pak:
      commandTail = "/C" + r + "\\" + "PAK.EXE E /WA " + " " + a + " " + d;
      return true;
    // The kinds DOS boards met later, each through a stand-in of its own.
    case Rar:
      commandTail = "/C" + r + "\\" + "UNRAR.EXE e -y " + a + " " + d2;
      return true;
    case SevenZip:
      commandTail = "/C" + r + "\\" + "7Z.EXE e -y " + a + " " + d;
      return true;
    case Cab:
      commandTail = "/C" + r + "\\" + "CABARC.EXE -o X " + a + " " + d2;
      return true;
    case Zoo:
      commandTail = "/C" + r + "\\" + "UNZOO.EXE -x -o " + a + " " + d;
      return true;
    case Gzip:
    case Bzip2:
    case Xz:
    case Tar:
      commandTail = "/C" + r + "\\" + "TAR.EXE -x -f " + a + " -C " + d;
      return true;
    default:
      programPath.clear();
      return false;
  }
}

void UnpackArchive() {
  PString upper = UpCase(ViewFileName);
  if (Contains(upper, ".DOC") || Contains(upper, ".TXT") || Contains(upper, ".ANS")) {
    Delay(2000);
    DoorSession.StatusLineOn = false;
    ViewTextFile(ViewFileName);
    DoorSession.StatusLineOn = true;
    Halt(0);
  }
  ClaimNodeDirectories();
  std::string program, tail;
  if (!ChooseArchiverCommand(ViewFileName, ViewFileName, UnpackDirectory, program, tail))
    NotSupported(false);
  RunArchiver(program, tail, false);
  DoorClrScr(1);
}

void UnpackNestedArchive(const PString& name) {
  PString archive = UnpackDirectory + "\\" + name;
  // Such a name is left alone: the level below shows an empty directory,
  // as after an archiver that found nothing to unpack.
  if (!PlainNameForCommandLine(name)) return;
  std::string program, tail;
  if (!ChooseArchiverCommand(archive, name, WorkDirectory, program, tail)) NotSupported(true);
  RunArchiver(program, tail, true);
  ClrScr();
  DoorStatusLineFull();
}

#include "app/viewercfg.h"

#include "app/cmdline.h"
#include "door/output.h"
#include "door/session.h"
#include "dos/shared.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"

PString ArchiverDirectory;
PString WorkDirectory;

namespace {
// Keys are sought in the first 80 characters of a line; a value is taken
// from the whole line, since a path cut at the 80th would name another
// directory.
constexpr int ConfigLineMax = 80;
// A line that fills the text may have lost its end, and with it the end of
// the path it names.
constexpr int LineTextMax = 255;

// Words are separated by blanks only; a tab belongs to the word it is in.
PString ThirdWord(const PString& line) {
  int i = 0, n = line.Length();
  for (int word = 1; word <= 3; word++) {
    while (i < n && line[i] == ' ') i++;
    int start = i;
    while (i < n && line[i] != ' ') i++;
    if (word == 3) return Copy(line, start + 1, i - start);
  }
  return PString();
}

bool IsComment(const PString& line) {
  return line.Empty() || line[0] == ' ' || line[0] == '%' || line[0] == ';';
}

[[noreturn]] void BadDirectory(const PString& error, const char* key) {
  TwoToneBeep();
  ClrScr();
  LocalTextColor(14);
  ConsoleWriteLn(PString("ERROR: ") + error);
  LocalTextColor(2);
  ConsoleWriteLn(PString("Check your ") + key + " statement in the Zipglass.ctl file ");
  ConsoleWriteLn();
  Delay(3000);
  Halt(0);
}
}  // namespace

void ReadViewerConfig() {
  LocalTextColor(9);
  SharedTextFile f;
  AssignShared(f, ConfigFileName);
  // Stays in force: the later archive and FILE_ID.DIZ opens read only.
  FileOpenMode = 0x20;
  if (ResetText(f) != 0) {
    TwoToneBeep();
    ConsoleWriteLn(PString("Error reading ") + ConfigFileName);
    Halt(1);
  }
  while (!EofText(f)) {
    PString line;
    if (ReadLnText(f, line) != 0) break;
    if (IsComment(line)) continue;
    line = UpCase(line);
    PString keys = Copy(line, 1, ConfigLineMax);
    bool archiveKey = Contains(keys, "ARCHIVE DIRECTORY");
    bool workKey = Contains(keys, "WORK DIRECTORY");
    if ((archiveKey || workKey) && line.Length() >= LineTextMax) {
      const char* key = archiveKey ? "ARCHIVE DIRECTORY" : "WORK DIRECTORY";
      CloseText(f);
      BadDirectory(PString(key) + " line longer than 254 characters, halting ..", key);
    }
    if (archiveKey) ArchiverDirectory = ThirdWord(line);
    if (workKey) {
      WorkDirectory = ThirdWord(line);
      if (DosChDir(WorkDirectory) != 0) {
        CloseText(f);
        BadDirectory(WorkDirectory + "  Directory does not exist, halting ..", "WORK DIRECTORY");
      }
      DosChDir(SavedDirectory);
    }
    if (Contains(keys, "INACTIVITY TIMEOUT"))
      DoorSession.InactivityMinutes = static_cast<uint8_t>(TextToNumber(ThirdWord(line)));
  }
  CloseText(f);
}

ViewerLineKind ViewerLine(const PString& line) {
  if (IsComment(line)) return ViewerLineKind::Comment;
  PString keys = Copy(UpCase(line), 1, ConfigLineMax);
  for (const char* key : {"ARCHIVE DIRECTORY", "WORK DIRECTORY", "INACTIVITY TIMEOUT"})
    if (Contains(keys, key)) return ViewerLineKind::Key;
  return ViewerLineKind::Other;
}

void ResetViewerConfig() {
  ArchiverDirectory = PString();
  WorkDirectory = PString();
}

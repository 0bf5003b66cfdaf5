#include "app/viewercfg.h"

#include "app/cmdline.h"
#include "door/output.h"
#include "dos/shared.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"
#include "setup/session.h"

PString ArchiverDirectory;
PString WorkDirectory;

namespace {
constexpr int ConfigLineMax = 80;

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

[[noreturn]] void MissingWorkDirectory() {
  TwoToneBeep();
  ClrScr();
  LocalTextColor(14);
  ConsoleWriteLn(PString("ERROR: ") + WorkDirectory + "  Directory does not exist, halting ..");
  LocalTextColor(2);
  ConsoleWriteLn("Check your WORK DIRECTORY statement in the Zipglass.ctl file ");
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
    line.Truncate(ConfigLineMax);
    if (IsComment(line)) continue;
    line = UpCase(line);
    if (Contains(line, "ARCHIVE DIRECTORY")) ArchiverDirectory = ThirdWord(line);
    if (Contains(line, "WORK DIRECTORY")) {
      WorkDirectory = ThirdWord(line);
      if (DosChDir(WorkDirectory) != 0) {
        CloseText(f);
        MissingWorkDirectory();
      }
      DosChDir(SavedDirectory);
    }
    if (Contains(line, "INACTIVITY TIMEOUT"))
      DoorSession.InactivityMinutes = static_cast<uint8_t>(TextToNumber(ThirdWord(line)));
  }
  CloseText(f);
}

void ResetViewerConfig() {
  ArchiverDirectory = PString();
  WorkDirectory = PString();
}

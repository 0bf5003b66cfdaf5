#include "app/usagelog.h"

#include "door/output.h"
#include "dos/shared.h"
#include "pc/dos.h"
#include "pc/textfile.h"
#include "setup/session.h"

namespace {
const char* const DayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char LogName[] = "Zipglass.log";

PString VideoText(uint8_t mode) {
  switch (mode) {
    case 1: case 2: return ", Video:Ascii";
    case 3: case 4: return ", Video:Ansi";
    case 5: return ", Video:RIP";
    default: return PString();
  }
}
}  // namespace

PString TwoDigits(int n) {
  PString t = IntText(n);
  return t.Length() == 1 ? PString("0") + t : t;
}

void WriteUsageLog() {
  uint8_t hour, minute, second, hundredths, month, day, dow;
  uint16_t year;
  DosGetTime(hour, minute, second, hundredths);
  DosGetDate(year, month, day, dow);
  PString dayAndDate = PString(DayNames[dow % 7]) + ", " + IntText(month) + "/" + IntText(day) + "/" + IntText(year);

  // Nodes starting together must not empty each other's new log: a missing
  // log is made only where nothing of that name exists yet.
  uint16_t created = 0;
  if (DosCreateNew(LogName, 0, created) == 0) DosClose(created);

  TextRec f;
  AssignShared(f, LogName);
  FileOpenMode = 0x42;
  // A log that can be neither opened nor made costs only this record.
  if (AppendText(f) != 0) return;
  uint16_t h = static_cast<uint16_t>(f.handle);
  // Held for the whole append: another node's record may have come in since
  // the open, so the end and the need for a header are found again under it.
  bool locked = DosLockFile(h, true) == 0;
  uint32_t size = 1;
  if (locked) {
    if (SharedAppendSetup(f) != 0 || DosFileSize(h, size) != 0) {
      DosLockFile(h, false);
      CloseText(f);
      return;
    }
    f.bufPos = f.bufEnd = 0;
  } else {
    DosFileSize(h, size);
  }
  if (size == 0) WriteLnText(f, PString("                ") + ProgramName + " Log Created " + dayAndDate);
  WriteLnText(f, PString(std::string(79, '-')));
  PString record = PString("USER:") + DoorSession.UserFirstName + " " + DoorSession.UserLastName + " " + dayAndDate +
                   " At " + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + TwoDigits(second) + "." +
                   TwoDigits(hundredths) + " Baud:" + IntText(DoorSession.BaudRate) +
                   VideoText(DoorSession.GraphicsMode);
  WriteLnText(f, record);
  // The text reaches the file before the lock is given back.
  if (f.bufPos > 0 && f.inOutFunc) f.inOutFunc(f);
  if (locked) DosLockFile(h, false);
  CloseText(f);
}

#include "app/usagelog.h"

#include "door/output.h"
#include "door/session.h"
#include "dos/shared.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace {
const char* const DayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char LogName[] = "Zipglass.log";

PString VideoText(uint8_t mode) {
  switch (mode) {
    case 1:
    case 2:
      return ", Video:Ascii";
    case 3:
    case 4:
      return ", Video:Ansi";
    case 5:
      return ", Video:RIP";
    default:
      return PString();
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
  PString dayAndDate =
      PString(DayNames[dow % 7]) + ", " + IntText(month) + "/" + IntText(day) + "/" + IntText(year);

  SharedTextFile f;
  AssignShared(f, LogName);
  FileOpenMode = 0x42;
  // A log that can be neither opened nor made costs only this record.
  if (AppendText(f) != 0) return;
  // The append holds the log until the close, so whether it needs its header
  // is decided here: the one node that finds it empty writes the header, even
  // when another node made the file a moment before.
  uint32_t size = 1;
  if (DosFileSize(static_cast<uint16_t>(f.handle), size) == 0 && size == 0)
    WriteLnText(f, PString("                ") + ProgramName + " Log Created " + dayAndDate);
  WriteLnText(f, PString(std::string(79, '-')));
  PString record = PString("USER:") + DoorSession.UserFirstName + " " + DoorSession.UserLastName +
                   " " + dayAndDate + " At " + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" +
                   TwoDigits(second) + "." + TwoDigits(hundredths) +
                   " Baud:" + IntText(DoorSession.BaudRate) + VideoText(DoorSession.GraphicsMode);
  WriteLnText(f, record);
  CloseText(f);
}

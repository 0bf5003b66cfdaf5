#include "app/usagelog.h"

#include "comm/serial.h"
#include "door/keywait.h"
#include "door/output.h"
#include "door/session.h"
#include "dos/shared.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace {
const char* const DayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char LogName[] = "Zipglass.log";
// A write the disk took only part of, as DOS's own disk write error.
constexpr uint16_t DiskWriteError = 101;

void RecordLost(const PString& why) {
  ConsoleWriteLn(PString(LogName) + ": this use was not recorded: " + why);
}

PString DosErrorText(uint16_t code) {
  switch (code) {
    case 5:
      return "access denied";
    case DiskWriteError:
      return "the disk is full";
    default:
      return PString("DOS error ") + IntText(code);
  }
}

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
  // Another node appends for a moment only: one that holds the log longer
  // (stopped, or a sysop's editor) is waited for while the caller's session
  // allows it.
  uint16_t r;
  while ((r = AppendText(f)) == 33 && !TimeLimitReached() &&
         (DoorSession.LocalMode || SerialCarrier())) {
  }
  if (r != 0) return RecordLost(r == 33 ? "it is held by another program" : DosErrorText(r));
  uint16_t handle = static_cast<uint16_t>(f.handle);
  // The append holds the log until the close, so whether it needs its header
  // is decided here: the one node that finds it empty writes the header, even
  // when another node made the file a moment before.
  uint32_t size = 1, start = 0;
  std::string text;
  if (DosFileSize(handle, size) == 0 && size == 0)
    text += "                " + ProgramName.Str() + " Log Created " + dayAndDate.Str() + "\r\n";
  text += std::string(79, '-') + "\r\n";
  PString record = PString("USER:") + DoorSession.UserFirstName + " " + DoorSession.UserLastName +
                   " " + dayAndDate + " At " + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" +
                   TwoDigits(second) + "." + TwoDigits(hundredths) +
                   " Baud:" + IntText(DoorSession.BaudRate) + VideoText(DoorSession.GraphicsMode);
  text += record.Str() + "\r\n";
  // The record goes in one write, and a write the disk did not take whole is
  // cut back off: the log holds whole records only.
  uint16_t written = 0;
  r = DosSeek(handle, 0, 1, start);
  if (r == 0) r = DosWrite(handle, text.data(), static_cast<uint16_t>(text.size()), written);
  if (r == 0 && written < text.size()) r = DiskWriteError;
  if (r != 0) {
    uint32_t at;
    uint16_t none;
    if (DosSeek(handle, static_cast<int32_t>(start), 0, at) == 0) DosWrite(handle, "", 0, none);
  }
  CloseText(f);
  if (r != 0) RecordLost(DosErrorText(r));
}

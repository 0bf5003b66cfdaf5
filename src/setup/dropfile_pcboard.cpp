// PCBOARD.SYS: the 128-byte records of PCBoard 12 and of PCBoard 14 and 15.
#include <cmath>
#include <cstring>

#include "door/session.h"
#include "pc/dos.h"
#include "setup/dropfile_common.h"
#include "setup/dropfile_readers.h"
#include "setup/fatal.h"

namespace {

constexpr int RecordSize = 128;

// Reads the first record; a short file leaves the missing bytes NUL, so no
// field is ever read from outside what the board wrote.
bool ReadFirstRecord(const PString& path, uint8_t (&record)[RecordSize]) {
  std::memset(record, 0, sizeof record);
  uint16_t handle = 0;
  // Read access only: the door never writes a drop file, and a read-only
  // one must still be readable.
  if (DosOpen(path, 0x40, handle) != 0) return false;
  uint16_t got = 0;
  uint16_t r = DosRead(handle, record, RecordSize, got);
  DosClose(handle);
  if (r != 0) return false;
  if (got < RecordSize) std::memset(record + got, 0, RecordSize - got);
  return true;
}

PString Field(const uint8_t* record, int offset, int length) {
  return PString(std::string_view(reinterpret_cast<const char*>(record) + offset, length));
}

// Microsoft Binary Format single: 24-bit mantissa with an implied leading 1
// (sign in the top bit of byte 2), exponent in byte 3 biased by 129.
double MbfSingle(const uint8_t* b) {
  if (b[3] == 0) return 0.0;
  uint32_t mantissa = b[0] | (b[1] << 8) | ((b[2] & 0x7F) << 16);
  double value = std::ldexp(1.0 + mantissa / 8388608.0, b[3] - 129);
  return (b[2] & 0x80) ? -value : value;
}

bool IsPad(char c) { return c == ' ' || c == '\0'; }

// Padding off both ends, but a name never becomes empty.
PString TrimPadding(PString t) {
  while (t.Length() > 1 && IsPad(t[0])) t.Delete(0, 1);
  while (t.Length() > 1 && IsPad(t.Last())) t.Truncate(t.Length() - 1);
  return t;
}

}  // namespace

void ReadPcboard12() {
  DoorSessionRecord& s = DoorSession;
  s.SecurityLevel = 0;
  s.LocalMode = false;
  uint8_t rec[RecordSize];
  if (!ReadFirstRecord(DropFileName("PCBOARD.SYS"), rec))
    FatalSetupError("Can't read system file PCBOARD.SYS", 0);
  SplitName(Field(rec, 14, 25), s.UserFirstName, s.UserLastName, true, 25);
  char c0 = static_cast<char>(rec[10]), c1 = static_cast<char>(rec[11]);
  s.BaudRate = 300;
  if (c0 == '1' && c1 == '2') s.BaudRate = 1200;
  if (c0 == '2') s.BaudRate = 2400;
  if (c0 == '4') s.BaudRate = 4800;
  if (c0 == '9') s.BaudRate = 9600;
  if (c0 == '1' && c1 == '9') s.BaudRate = 19200;
  if (c0 == 'L') s.LocalMode = true;
  s.GraphicsMode = rec[57] == '0' ? 1 : 3;
  double a = std::trunc(MbfSingle(rec + 72)), b = std::trunc(MbfSingle(rec + 76)),
         c = std::trunc(MbfSingle(rec + 80));
  double minutes = std::round((a + b - c) / 60.0);  // halves away from zero
  // More time than was spent leaves none, never a wrapped byte.
  if (minutes > 255) minutes = 255;
  if (minutes < 0) minutes = 0;
  s.TimeLeft = static_cast<int16_t>(minutes);
  s.UserFirstName = UpCase(s.UserFirstName);
  s.UserLastName = UpCase(s.UserLastName);
}

void ReadPcboard15() {
  DoorSessionRecord& s = DoorSession;
  uint8_t rec[RecordSize];
  if (!ReadFirstRecord(DropFileName("PCBoard.Sys"), rec))
    FatalSetupError("... Unable to open pcboard.sys file...", 0);
  s.GraphicsMode = rec[11] == 'Y' ? 3 : 1;  // "N", "7" and anything unknown: plain text
  PString speed = Field(rec, 13, 5);
  while (speed.Length() && speed.Last() == ' ') speed.Truncate(speed.Length() - 1);
  s.BaudRate = ReadNumber(speed);
  if (Field(rec, 18, 5) == "Local") s.BaudRate = 0;
  SetCut(s.UserFirstName, TrimPadding(Field(rec, 25, 15)), 30);
  PString full = Field(rec, 84, 25);
  int space = Pos(" ", full);
  PString last = space ? Copy(full, space + 1, 255) : full;
  SetCut(s.UserLastName, TrimPadding(last), 30);
  s.TimeLeft = static_cast<int16_t>(rec[109] | (rec[110] << 8));
  s.ComPort = static_cast<uint8_t>(ReadNumber(Field(rec, 125, 1)));
  if (s.BbsType == BbsPcb15 && (rec[127] & 2)) s.GraphicsMode = 5;
  if (s.BaudRate == 0) s.ComPort = 0;
  s.SecurityLevel = 50;
  s.LocalMode = s.BaudRate == 0 || s.ComPort == 0;
  s.UserFirstName = UpCase(s.UserFirstName);
  s.UserLastName = UpCase(s.UserLastName);
}

// The text drop files: DORINFOn.DEF, INFO.BBS, CHAIN.TXT, CALLINFO.BBS,
// DOOR.SYS, SFDOORS.DAT, JUMPER.DAT and TRIBBS.SYS.
#include "door/session.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "setup/dropfile_common.h"
#include "setup/dropfile_readers.h"

namespace {

// ReadNumber turns "100 " into 0 because of the trailing space, so number fields padded on the
// right must pass through here first.
PString TrimTrailing(PString t) {
  while (t.Length() && t.Last() == ' ') t.Truncate(t.Length() - 1);
  return t;
}

// DORINFOn.DEF numbers: one leading space and all trailing spaces go first.
int32_t DorinfoNumber(PString t) {
  if (t.Length() && t[0] == ' ') t.Delete(0, 1);
  return ReadNumber(TrimTrailing(t));
}

// DORINFOn.DEF line 5, "2400 BAUD,N,8,1": the text up to two places before
// the word BAUD, less one leading space.
PString DorinfoSpeedText(const PString& line) {
  PString upper = UpCase(line);
  // In "2400 BAUD,N,8,1" BAUD starts at position 6, so 6 - 2 = 4 characters are copied, "2400",
  // and the space before the word is dropped. With no space there the last character of the speed
  // goes instead: "LOCALBAUD" gives "LOCA", which is why ReadDorinfo tests for both spellings.
  PString speed = Copy(upper, 1, Pos("BAUD", upper) - 2);
  if (speed.Length() && speed[0] == ' ') speed.Delete(0, 1);
  return speed;
}

// CHAIN.TXT line 16, seconds left with a fraction ("3600.00", "3600.5",
// "3600"): the whole seconds, whatever the width of the fraction.
uint16_t ChainSeconds(const PString& line) {
  PString t = TrimBlanks(line);
  // For "3600.50" the point is at position 5, so four characters stay and the result is 3600.
  // Without this cut ReadNumber would reject the point and return 0.
  int point = Pos(".", t);
  if (point) t.Truncate(point - 1);
  return ClampToWord(ReadNumber(t));
}

// A port line in the style COM1 is read by its 4th character; a line that is
// only a number (a WWIV-style CALLINFO.BBS writes "1") names that port.
uint8_t PortLine(const PString& line) {
  PString t = TrimBlanks(line);
  bool number = !t.Empty();
  for (int i = 0; i < t.Length(); i++)
    if (t[i] < '0' || t[i] > '9') number = false;
  // "COM2:" is not all digits, so its 4th character gives 2. That position is counted in the
  // untrimmed line. An empty line gives 0, which ReadDorinfo takes as a local session.
  return static_cast<uint8_t>(number ? ReadNumber(t) : DigitAt(line, 4));
}

// For formats whose caller name is one line. Upper-casing comes before the split, so both stored
// parts are already in capitals.
void SplitUpper(const PString& line) {
  SplitName(UpCase(line), DoorSession.UserFirstName, DoorSession.UserLastName);
}

}  // namespace

// Either sign of a local session is enough: LocalMode starts false and is set by port 0, by the
// word LOCAL as the speed, or by a speed that reads as 0. The error message keeps the node's own
// file name even when DORINFO1.DEF was the one tried.
void ReadDorinfo() {
  DoorSessionRecord& s = DoorSession;
  if (s.BbsType == BbsQuick) s.DorinfoColor1 = true;
  PString node = IntText(s.NodeNumber);
  PString name = "DORINFO" + node + ".DEF";
  // Boards that write one file whatever the node call it DORINFO1.DEF.
  if (!DirEntryExists(DropFileName(name.CStr()))) name = "DORINFO1.DEF";
  s.LocalMode = false;
  // One entry more than the 12 lines read, since ReadDropLines fills from index 1. The other
  // readers size their arrays the same way.
  PString line[13];
  ReadDropLines(name.CStr(), "Can't open DORINFO" + node + ".DEF", line, 12);
  s.ComPort = PortLine(line[4]);
  if (s.ComPort == 0) s.LocalMode = true;
  PString speed = DorinfoSpeedText(line[5]);
  s.BaudRate = ReadNumber(speed);
  if (speed == "LOCAL" || speed == "LOCA" || s.BaudRate == 0) s.LocalMode = true;
  SetCut(s.UserFirstName, line[7], 30);
  SetCut(s.UserLastName, line[8], 30);
  // The file's number is shifted to the door's own scale: "1" becomes 3 when DorinfoColor1 is set
  // and 2 when it is not, and "0" becomes 2 or 1.
  s.GraphicsMode = static_cast<uint8_t>(DorinfoNumber(line[10]) + (s.DorinfoColor1 ? 2 : 1));
  s.SecurityLevel = ClampToWord(DorinfoNumber(line[11]));
  s.TimeLeft = ClampToInt16(DorinfoNumber(line[12]));
  s.UserFirstName = UpCase(s.UserFirstName);
  s.UserLastName = UpCase(s.UserLastName);
}

void ReadInfoBbs() {
  DoorSessionRecord& s = DoorSession;
  ConsoleWriteLn("Opening file \"info.bbs\"");
  PString line[10];
  ReadDropLines("info.bbs", "Error in opening \"info.bbs\"", line, 9);
  // Only the first 25 characters count, and a NUL separates names as a space does. The case of the
  // name is kept.
  SplitName(line[1], s.UserFirstName, s.UserLastName, true, 25);
  s.BaudRate = ReadNumber(line[2]);
  s.ComPort = static_cast<uint8_t>(ReadNumber(line[3]));
  s.SecurityLevel = ClampToWord(ReadNumber(line[4]));
  s.LocalMode = UpCase(line[5]) == "TRUE";
  s.TimeLeft = ClampToInt16(ReadNumber(line[7]));
  s.AnsiCapable = line[8] == "TRUE";
  s.GraphicsMode = s.AnsiCapable ? 3 : 1;
}

void ReadChainTxt() {
  DoorSessionRecord& s = DoorSession;
  ConsoleWriteLn("Opening file \"Chain.txt\"");
  PString line[24];
  ReadDropLines("chain.txt", "Error in opening \"Chain.txt\"", line, 23);
  SplitName(line[2], s.UserFirstName, s.UserLastName);
  s.SecurityLevel = ClampToWord(ReadNumber(line[11]));
  s.AnsiCapable = line[14] != "0";
  s.GraphicsMode = s.AnsiCapable ? 3 : 1;
  s.LocalMode = line[15] == "0";
  // Seconds become whole minutes, rounded down: 3599 gives 59. ChainSeconds stops at 65535, so the
  // quotient is at most 1092 and fits the field.
  s.TimeLeft = static_cast<int16_t>(ChainSeconds(line[16]) / 60);
  s.BaudRate = ReadNumber(line[20]);
  s.ComPort = static_cast<uint8_t>(ReadNumber(line[21]));
  // The board and sysop names replace those the session already held, and a file that ends before
  // these lines leaves them empty.
  SetCut(s.BbsName, line[22], 70);
  SplitName(line[23], s.SysopFirstName, s.SysopLastName);
}

void ReadCallinfo() {
  DoorSessionRecord& s = DoorSession;
  ConsoleWriteLn("Opening file \"Callinfo.bbs\".");
  PString line[32];
  ReadDropLines("callinfo.bbs", "Error in opening \"Callinfo.bbs\"", line, 31);
  SplitName(line[1], s.UserFirstName, s.UserLastName);
  s.SecurityLevel = ClampToWord(ReadNumber(line[4]));
  s.TimeLeft = ClampToInt16(ReadNumber(line[5]));
  s.AnsiCapable = UpCase(line[6]) == "COLOR";
  s.GraphicsMode = s.AnsiCapable ? 3 : 1;
  // Anything but REMOTE is local, a missing line included, so a file cut short does not start a
  // remote session.
  s.LocalMode = UpCase(line[28]) != "REMOTE";
  s.ComPort = PortLine(line[29]);
  s.BaudRate = ReadNumber(line[31]);
}

void ReadDoorSys() {
  DoorSessionRecord& s = DoorSession;
  ConsoleWriteLn("Opening \"DOOR.SYS\".");
  PString line[21];
  ReadDropLines("DOOR.SYS", "Cannot load DOOR.SYS", line, 20);
  PString port = line[1];  // "COM1:" leaves "1"
  // Delete counts from 0: the first call turns "COM1:" into "1:", the second removes the colon at
  // index 1. "COM0:" ends as 0, which makes the session local.
  port.Delete(0, 3);
  port.Delete(1, 1);
  s.ComPort = static_cast<uint8_t>(ReadNumber(port));
  s.LocalMode = s.ComPort == 0;
  s.BaudRate = ReadNumber(line[5]);
  SplitUpper(line[10]);
  s.SecurityLevel = ClampToWord(ReadNumber(line[15]));
  s.TimeLeft = ClampToInt16(ReadNumber(line[19]));
  // The comparison is exact, and any other text, an empty line included, means plain mode 1.
  s.GraphicsMode = line[20] == "GR" ? 3 : line[20] == "RIP" ? 5 : 1;
}

void ReadSfdoors() {
  DoorSessionRecord& s = DoorSession;
  ConsoleWriteLn("Opening \"SFDOORS.DAT\".");
  PString line[12];
  ReadDropLines("SFDOORS.DAT", "Cannot load SFDOORS.DAT", line, 11);
  SplitUpper(line[2]);
  s.BaudRate = ReadNumber(line[5]);
  s.LocalMode = s.BaudRate == 0;
  s.ComPort = static_cast<uint8_t>(ReadNumber(line[6]));
  // A speed of 0 with port 2 is therefore a remote session.
  s.LocalMode = s.ComPort == 0;  // the port has the last word
  s.TimeLeft = ClampToInt16(ReadNumber(line[7]));
  s.GraphicsMode = UpCase(line[10]) == "TRUE" ? 3 : 1;
  s.SecurityLevel = ClampToWord(ReadNumber(line[11]));
}

void ReadJumper() {
  DoorSessionRecord& s = DoorSession;
  s.LocalMode = false;
  s.SecurityLevel = 0;
  ConsoleWriteLn("Opening JUMPER.DAT");
  PString line[17];
  ReadDropLines("JUMPER.DAT", "Cannot open JUMPER.DAT", line, 16);
  SetCut(s.UserFirstName, line[5], 30);
  SetCut(s.UserLastName, line[6], 30);
  s.TimeLeft = ClampToInt16(ReadNumber(line[8]));
  s.ComPort = static_cast<uint8_t>(ReadNumber(line[9]));
  if (s.ComPort == 0) s.LocalMode = true;
  s.BaudRate = ReadNumber(line[10]);
  if (s.BaudRate == 0) s.LocalMode = true;
  s.GraphicsMode = 1;
  if (line[15] == "TRUE" && line[16] == "FALSE") s.GraphicsMode = 2;
  if (line[16] == "TRUE") s.GraphicsMode = 3;
}

void ReadTribbs() {
  DoorSessionRecord& s = DoorSession;
  s.LocalMode = false;
  s.SecurityLevel = 0;
  ConsoleWriteLn("Opening TRIBBS.SYS");
  PString line[15];
  ReadDropLines("TRIBBS.SYS", "Cannot open TRIBBS.SYS", line, 14);
  SplitUpper(line[2]);
  s.GraphicsMode = line[6] == "Y" ? 3 : 1;
  s.TimeLeft = ClampToInt16(ReadNumber(line[7]));
  // The file's node number replaces the one given with /N.
  s.NodeNumber = static_cast<uint8_t>(ReadNumber(line[11]));
  s.ComPort = static_cast<uint8_t>(ReadNumber(line[12]));
  if (s.ComPort == 0) s.LocalMode = true;
  s.BaudRate = ReadNumber(line[13]);
  if (s.BaudRate == 0) s.LocalMode = true;
  s.BaudRate = ReadNumber(line[14]);
  s.LockedBaud = s.BaudRate;
  if (s.BaudRate == 0) s.LocalMode = true;
}

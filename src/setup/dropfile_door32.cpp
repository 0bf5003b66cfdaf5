// DOOR32.SYS: the drop file of boards that hand the door an open connection
// (a socket or a serial handle) rather than a COM port to open.
#include "door/session.h"
#include "pc/comline.h"
#include "pc/crt.h"
#include "setup/dropfile_common.h"
#include "setup/dropfile_readers.h"

namespace {

// Line 1: 0 local, 1 serial, 2 telnet.
enum : int32_t { CommSerial = 1, CommTelnet = 2 };

// Line 10: 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 the most the door can show.
// The door speaks no Avatar; terminals that offer it speak ANSI as well.
uint8_t Door32Graphics(int32_t emulation) {
  switch (emulation) {
    case 1:
    case 2:
    case 4:
      return 3;
    case 3:
      return 5;
    default:
      return 1;
  }
}

// The handle line names a descriptor only when it holds a number that is
// not negative; "abc" reads as 0, which is not descriptor 0.
bool Door32Handle(const PString& line, int32_t& fd) {
  fd = ReadNumber(line);
  return fd > 0 || (fd == 0 && TrimBlanks(line) == "0");
}

}  // namespace

void ReadDoor32() {
  DoorSessionRecord& s = DoorSession;
  ConsoleWriteLn("Opening \"DOOR32.SYS\".");
  PString line[12];
  ReadDropLines("DOOR32.SYS", "Cannot load DOOR32.SYS", line, 11);
  int32_t comm = ReadNumber(line[1]);
  s.LocalMode = comm != CommSerial && comm != CommTelnet;
  s.BaudRate = ReadNumber(line[3]);
  // Boards that keep the real name private leave it empty; the alias stands in.
  SplitName(UpCase(TrimBlanks(line[6]).Empty() ? line[7] : line[6]), s.UserFirstName,
            s.UserLastName);
  s.SecurityLevel = ClampToWord(ReadNumber(line[8]));
  s.TimeLeft = ClampToInt16(ReadNumber(line[9]));
  s.GraphicsMode = Door32Graphics(ReadNumber(line[10]));
  int32_t node = ReadNumber(line[11]);
  if (node >= 1 && node <= 255) s.NodeNumber = static_cast<uint8_t>(node);
  if (s.LocalMode) return;
  // The connection is COM1 unless the configuration or /C names a port.
  if (s.ComPort == 0) s.ComPort = 1;
  int32_t fd;
  if (Door32Handle(line[2], fd)) ComLineFromHandle(s.ComPort, fd, comm == CommTelnet);
}

// Drop files as a board (or a damaged disk) may leave them, through the
// dispatcher. Input: the board type (bit 7: no file at all), the node
// number, then the file's bytes. A type without a reader must leave the
// caller fields alone; the local logon (type 1) is not a file and not here.
#include <string>

#include "door/session.h"
#include "harness.h"
#include "pc/cpu.h"
#include "setup/dropfiles.h"

namespace {
// The drop file each board type reads; empty: the DORINFOn.DEF of the node.
const char* DropFileOf(uint8_t type) {
  switch (type) {
    case BbsQuick:
    case BbsRbbs:
      return "";
    case BbsPcb12:
    case BbsPcb14:
    case BbsPcb15:
      return "PCBOARD.SYS";
    case BbsWwiv:
      return "chain.txt";
    case BbsPhoenix:
      return "info.bbs";
    case BbsCallinfo:
      return "callinfo.bbs";
    case BbsDoorSys:
      return "DOOR.SYS";
    case BbsSpitfire:
      return "SFDOORS.DAT";
    case Bbs2am:
      return "JUMPER.DAT";
    case BbsTribbs:
      return "TRIBBS.SYS";
    case BbsDoor32:
      return "DOOR32.SYS";
    default:
      return nullptr;
  }
}

// DOOR32.SYS hands the host a descriptor; here nothing is taken, only looked at.
bool handedOver = false;
bool TakeHandle(int port, int fd, bool) {
  FuzzCheck(port >= 1 && port <= 4 && fd >= 0, "a descriptor handed over for COM1 to COM4");
  handedOver = true;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || (data[0] & 0x7F) == BbsLocal) return 0;
  const uint8_t type = data[0] & 0x7F;
  const char* file = DropFileOf(type);
  const bool noFile = data[0] & 0x80;
  const uint8_t node = data[1];
  FuzzReset();
  DoorSession.BbsType = type;
  DoorSession.NodeNumber = node;
  if (file && !noFile) {
    std::string name = *file ? file : "DORINFO" + std::to_string(node) + ".DEF";
    ScratchFile(name, {reinterpret_cast<const char*>(data + 2), size - 2});
  }
  HostLineFromHandle = TakeHandle;
  handedOver = false;
  const DoorSessionRecord before = DoorSession;
  bool halted = RunUntilHalt([&] { ReadDropFile(type); });

  // Only a drop file that is not there ends the set-up, and with code 0.
  FuzzCheck(halted == (file && noFile), "a drop file ends the door only when it is missing");
  if (halted) {
    FuzzCheck(ExitCode == 0, "a missing drop file ends with code 0");
    return 0;
  }
  const DoorSessionRecord& s = DoorSession;
  if (!file)
    FuzzCheck(s.UserFirstName == before.UserFirstName && s.TimeLeft == before.TimeLeft &&
                  s.ComPort == before.ComPort && s.LocalMode == before.LocalMode,
              "no reader, no change to the caller");
  FuzzCheck(!handedOver || (type == BbsDoor32 && !s.LocalMode),
            "only a remote DOOR32 caller's line");
  FuzzCheck(s.UserFirstName.Length() <= 30 && s.UserLastName.Length() <= 30,
            "caller name within 30");
  FuzzCheck(s.SysopFirstName.Length() <= 30 && s.SysopLastName.Length() <= 30,
            "sysop name within 30");
  FuzzCheck(s.BbsName.Length() <= 70, "board name within 70");
  FuzzCheck(UpperCase(s.UserFirstName) && UpperCase(s.UserLastName), "caller name in upper case");
  FuzzCheck(s.NodeNumber != 0, "node 0 becomes 1");
  FuzzCheck(s.AnsiCapable == (s.GraphicsMode >= 3), "ANSI follows the graphics mode");
  FuzzCheck(s.TimeLeft <= static_cast<int32_t>(s.MaxTime), "time left within the ceiling");
  return 0;
}

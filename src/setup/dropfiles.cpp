/*
 * Picks one reader by board type to fill the shared DoorSession, then normalises what it left, so
 * the same rules hold for a drop file, a local logon and an unknown type.
 */
#include "setup/dropfiles.h"

#include "door/session.h"
#include "setup/dropfile_readers.h"
#include "setup/logon.h"

void ReadDropFile(uint8_t bbsType) {
  DoorSessionRecord& s = DoorSession;
  // Cleared before the dispatch because LocalLogon sets no speed: a local session keeps 0.
  s.BaudRate = 0;
  switch (bbsType) {
    case BbsLocal:
      LocalLogon();
      break;
    case BbsQuick:
    case BbsRbbs:
      ReadDorinfo();
      break;
    case BbsPcb12:
      ReadPcboard12();
      break;
    case BbsWwiv:
      ReadChainTxt();
      break;
    case BbsPcb15:
    case BbsPcb14:
      ReadPcboard15();
      break;
    case BbsPhoenix:
      ReadInfoBbs();
      break;
    case BbsCallinfo:
      ReadCallinfo();
      break;
    case BbsDoorSys:
      ReadDoorSys();
      break;
    case BbsSpitfire:
      ReadSfdoors();
      break;
    case Bbs2am:
      ReadJumper();
      break;
    case BbsTribbs:
      ReadTribbs();
      break;
    case BbsDoor32:
      ReadDoor32();
      break;
    default:
      break;  // no reader: the caller fields stay as configured
  }
  s.UserFirstName = UpCase(s.UserFirstName);
  s.UserLastName = UpCase(s.UserLastName);
  if (s.NodeNumber == 0) s.NodeNumber = 1;
  s.AnsiCapable = s.GraphicsMode >= 3;
  // The limit only ever lowers the time: LocalLogon's 120 becomes 60 when MaxTime is 60, and stays
  // 120 when it is 90.
  if (s.TimeLeft > static_cast<int32_t>(s.MaxTime)) s.TimeLeft = static_cast<int16_t>(s.MaxTime);
}

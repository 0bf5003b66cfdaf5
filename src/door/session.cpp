#include "door/session.h"

DoorSessionRecord DoorSession;

void ResetDoorSession() {
  DoorSession = DoorSessionRecord();
  DoorSession.SysopFirstName = "KELD";
  DoorSession.SysopLastName = "MORVIT";
  DoorSession.BbsName = "The Valdrook BBS";
  DoorSession.PauseCode = "@PAUSE@";
  DoorSession.SerialMethod = "/Ufos";
}

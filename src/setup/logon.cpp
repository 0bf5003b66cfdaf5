#include "setup/logon.h"

#include "setup/session.h"

// A local test session in the sysop's name; the name prompt comes with the
// set-up work.
void LocalLogon() {
  DoorSession.LocalMode = true;
  DoorSession.UserFirstName = UpCase(DoorSession.SysopFirstName);
  DoorSession.UserLastName = UpCase(DoorSession.SysopLastName);
  DoorSession.GraphicsMode = 3;
  DoorSession.TimeLeft = 120;
  DoorSession.SecurityLevel = 255;
}

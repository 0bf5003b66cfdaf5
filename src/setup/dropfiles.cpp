#include "setup/dropfiles.h"

#include "setup/logon.h"
#include "setup/session.h"

void ReadDropFile(uint8_t bbsType) {
  DoorSession.BaudRate = 0;
  if (bbsType == BbsLocal) LocalLogon();
  DoorSession.UserFirstName = UpCase(DoorSession.UserFirstName);
  DoorSession.UserLastName = UpCase(DoorSession.UserLastName);
  if (DoorSession.NodeNumber == 0) DoorSession.NodeNumber = 1;
  DoorSession.AnsiCapable = DoorSession.GraphicsMode >= 3;
  if (DoorSession.TimeLeft > static_cast<int32_t>(DoorSession.MaxTime))
    DoorSession.TimeLeft = static_cast<int16_t>(DoorSession.MaxTime);
}

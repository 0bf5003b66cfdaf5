#include "setup/config.h"

#include "setup/session.h"

ConfigHookProc ConfigHook = nullptr;
PString ConfigKeyWord;
PString ConfigValueWord;
PString ConfigValueRest;

// The kit's defaults; the file and the switches come with the set-up work.
void ReadDoorConfig(const PString&) {
  DoorSession.MaxTime = 999;
  DoorSession.BbsType = BbsLocal;
}

void ResetDoorConfig() {
  ConfigHook = nullptr;
  ConfigKeyWord = ConfigValueWord = ConfigValueRest = PString();
}

#include "resets.h"

#include "app/browser.h"
#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "comm/serial.h"
#include "door/hotkeys.h"
#include "door/keywait.h"
#include "door/localansi.h"
#include "door/localvideo.h"
#include "door/output.h"
#include "pc/textfile.h"
#include "setup/config.h"
#include "setup/session.h"

void ResetDoorRecords() {
  ResetDoorSession();
  ResetDoorOutput();
  ResetKeyWait();
  ResetLocalVideo();
  ResetLocalAnsiState();
  ResetHotKeys();
  ResetDoorConfig();
  ResetSerial();
  ResetCommandLine();
  ResetViewerConfig();
  ResetBrowser();
  FileOpenMode = 2;
}

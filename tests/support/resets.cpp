#include "resets.h"

#include "app/browser.h"
#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "comm/serial.h"
#include "door/output.h"
#include "pc/textfile.h"
#include "setup/config.h"
#include "setup/session.h"

void ResetDoorRecords() {
  ResetDoorSession();
  ResetDoorOutput();
  ResetDoorConfig();
  ResetSerial();
  ResetCommandLine();
  ResetViewerConfig();
  ResetBrowser();
  FileOpenMode = 2;
}

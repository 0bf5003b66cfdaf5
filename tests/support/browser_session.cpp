/*
 * Builds the session by writing the door's global records directly. The reset has to come first,
 * because it puts those same records back to their start values.
 */
#include "browser_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/cmdline.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/crt.h"
#include "pc/textfile.h"

BrowserSession::BrowserSession(bool remoteCaller) : remote(remoteCaller) {
  ResetTestPc();
  root = MakeTempDir();
  unpack = root + "/UNPACK";
  mkdir(unpack.c_str(), 0755);
  archive = root + "/demo.zip";
  WriteFile(archive, std::string(1234, 'z'));
  DoorSession.LocalMode = !remote;
  DoorSession.ComPort = 1;
  DoorSession.BaudRate = 2400;
  DoorSession.AnsiCapable = true;
  DoorSession.GraphicsMode = 3;
  DoorSession.TimeLeft = 120;
  DoorSession.StartHour = 14;
  Window(1, 1, 80, 24);
  if (remote) DoorOpenPort();
  UnpackDirectory = PString(unpack);
  ViewFileName = PString(archive);
  // ResetTestPc leaves 2 here, so this too must follow it.
  FileOpenMode = 0x20;
}

BrowserSession::~BrowserSession() {
  std::string cmd = "rm -rf '" + root + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

void BrowserSession::Answers(const std::vector<std::string>& answers) {
  // Times count from the virtual clock's zero, not from the call: three answers from the caller
  // fall due at 0, 2000 and 4000 ms.
  uint64_t at = 0;
  for (const std::string& a : answers) {
    if (remote)
      TestLine->Send(a, at);
    else
      TestConsole->Type(a);
    at += 2000;
  }
}

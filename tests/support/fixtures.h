// Test fixtures several test files share.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/pstring.h"

// A fresh PC and an empty temporary directory, removed after the test.
class TempDirTest : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    ResetTestPc();
    dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // A name in the directory, as the door's PString and as a host path.
  PString P(const std::string& name) const { return PString(dir + "/" + name); }
  std::string H(const std::string& name) const { return dir + "/" + name; }
};

// A remote caller on COM1 at 2400 bps with ANSI colours and no status line,
// the port open, and the temporary directory; the current directory is put
// back after the test.
class RemoteDirTest : public TempDirTest {
 protected:
  std::string startCwd;
  void SetUp() override {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    StartRemoteSession();
    startCwd = std::filesystem::current_path();
  }
  // The session and its open port, on a PC as it was reset.
  void StartRemoteSession() {
    DoorSession.LocalMode = false;
    DoorSession.ComPort = 1;
    DoorSession.BaudRate = 2400;
    DoorSession.GraphicsMode = 3;
    DoorSession.StatusLineOn = false;
    DoorOpenPort();
  }
  void TearDown() override {
    if (!startCwd.empty()) std::filesystem::current_path(startCwd);
    TempDirTest::TearDown();
  }
};

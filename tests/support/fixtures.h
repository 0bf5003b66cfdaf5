// Test fixtures several test files share.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

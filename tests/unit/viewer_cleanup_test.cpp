// Emptying the unpack and work directories: one dot per file, only normal
// files, and an end even where a file cannot be deleted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "app/cleanup.h"
#include "app/cmdline.h"
#include "app/viewercfg.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "fixtures.h"
#include "pc/crt.h"
#include "pc/dos.h"

namespace fs = std::filesystem;

namespace {

const std::string NoFiles = "   No files to        Delete    \r\n";

class Cleanup : public RemoteDirTest {
 protected:
  std::set<std::string> Left(const std::string& d) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename());
    return names;
  }
  bool Beeped() {
    return TestConsole->tones.size() == 2 &&
           TestConsole->tones[0] == std::make_pair<uint16_t, uint32_t>(800, 150) &&
           TestConsole->tones[1] == std::make_pair<uint16_t, uint32_t>(600, 100);
  }
};

TEST_F(Cleanup, OneDotForEveryFileDeleted) {
  fs::create_directory(dir + "/unp");
  for (const char* n : {"A.TXT", "B.DOC", "C"}) WriteFile(dir + "/unp/" + n, "x");
  // The usage screen's form, with a trailing backslash.
  UnpackDirectory = PString(dir + "/unp\\");
  CleanUnpackDirectory();
  EXPECT_EQ(WithoutCsi(TestLine->out), "Cleaning Up ...");
  EXPECT_TRUE(Left(dir + "/unp").empty());
  EXPECT_TRUE(TestConsole->tones.empty());
  EXPECT_EQ(TestConsole->text.find("No files"), std::string::npos);
}

TEST_F(Cleanup, OnlyNormalFilesAndNoLoopOnFilesThatStay) {
  std::string unp = dir + "/unp";
  fs::create_directories(unp + "/SUB");
  WriteFile(unp + "/SUB/INNER.TXT", "x");
  WriteFile(unp + "/A.TXT", "x");
  WriteFile(unp + "/RO.TXT", "x");
  chmod((unp + "/RO.TXT").c_str(), 0444);
  WriteFile(unp + "/B.TXT", "x");
  WriteFile(dir + "/OUTSIDE.TXT", "x");
  fs::create_symlink(dir + "/OUTSIDE.TXT", unp + "/LINK.TXT");
  UnpackDirectory = PString(unp);
  CleanUnpackDirectory();
  // Three files were met: two deleted, one that cannot be; the directory,
  // its contents and the link are no files to delete.
  EXPECT_EQ(WithoutCsi(TestLine->out), "Cleaning Up ...");
  EXPECT_EQ(Left(unp), (std::set<std::string>{"SUB", "RO.TXT", "LINK.TXT"}));
  EXPECT_TRUE(fs::exists(unp + "/SUB/INNER.TXT"));
  EXPECT_TRUE(fs::exists(dir + "/OUTSIDE.TXT"));

  // Only the file that stays: one dot, and the clean-up ends.
  TestLine->out.clear();
  CleanUnpackDirectory();
  EXPECT_EQ(WithoutCsi(TestLine->out), "Cleaning Up .");
  EXPECT_TRUE(fs::exists(unp + "/RO.TXT"));
}

// Names as long as the host allows: directory, backslash and name pass the
// 255 characters of a DOS text, and every file listed still goes.
TEST_F(Cleanup, LongNamesAreDeletedToo) {
  std::string unp = dir + "/unp";
  fs::create_directory(unp);
  char letter = 'A';
  for (size_t length : {250, 254, 255})
    WriteFile(unp + "/" + std::string(length - 4, letter++) + ".TXT", "x");
  UnpackDirectory = PString(unp);
  CleanUnpackDirectory();
  EXPECT_EQ(WithoutCsi(TestLine->out), "Cleaning Up ...");
  EXPECT_TRUE(Left(unp).empty());
}

TEST_F(Cleanup, EmptyOrMissingDirectory) {
  fs::create_directory(dir + "/empty");
  for (std::string d : {dir + "/empty", dir + "/missing"}) {
    TestLine->out.clear();
    TestConsole->text.clear();
    TestConsole->tones.clear();
    UnpackDirectory = PString(d);
    CleanUnpackDirectory();
    EXPECT_EQ(WithoutCsi(TestLine->out), "Cleaning Up .") << d;
    EXPECT_TRUE(Beeped()) << d;
    // The message is the local console's alone.
    EXPECT_NE(TestConsole->text.find(NoFiles), std::string::npos) << d;
    EXPECT_EQ(TestLine->out.find("No files"), std::string::npos);
  }
}

TEST_F(Cleanup, WorkDirectoryOnRow22) {
  fs::create_directory(dir + "/work");
  WriteFile(dir + "/work/N.ZIP", "x");
  WriteFile(dir + "/work/M.TXT", "x");
  WorkDirectory = PString(dir + "/work");
  CleanWorkDirectory();
  EXPECT_EQ(WithoutCsi(TestLine->out), "Cleaning Up ..");
  EXPECT_NE(TestLine->out.find("\x1b[22;1f"), std::string::npos);
  EXPECT_TRUE(Left(dir + "/work").empty());
  // Row 22 is cleared again and the cursor left on row 21.
  EXPECT_EQ(ScreenRow(22), "");
  EXPECT_EQ(WhereY(), 21);

  // Nothing extracted: row 22 keeps the words and the dot (the local
  // message follows them there).
  CleanWorkDirectory();
  EXPECT_EQ(ScreenRow(22).rfind("Cleaning Up .   No files to", 0), 0u) << ScreenRow(22);
  EXPECT_TRUE(Beeped());
  EXPECT_NE(TestConsole->text.find(NoFiles), std::string::npos);
}

TEST_F(Cleanup, NoWorkDirectoryDeletesNothingHere) {
  // No WORK DIRECTORY key: neither the current directory nor the root is
  // emptied.
  WriteFile(dir + "/KEEP.TXT", "x");
  ASSERT_EQ(DosChDir(PString(dir)), 0);
  WorkDirectory = PString();
  CleanWorkDirectory();
  EXPECT_EQ(WithoutCsi(TestLine->out), "Cleaning Up .");
  EXPECT_TRUE(fs::exists(dir + "/KEEP.TXT"));
  EXPECT_NE(TestConsole->text.find(NoFiles), std::string::npos);
}

}  // namespace

// The nested level of the archive browser: the work directory's listing, its
// footer and prompt, paging archives as text, and leaving it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/browser.h"
#include "app/cmdline.h"
#include "app/unpack.h"
#include "app/viewercfg.h"
#include "browser_session.h"
#include "caller_screen.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace {
const std::string Esc = "\x1b";

bool OnPath(const char* tool) {
  return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The browser's session with INNER.ZIP picked at the top level, its work
// directory WORK, and a file beside the archive that no name may reach.
struct Nested : BrowserSession {
  std::string work;

  Nested() {
    work = root + "/WORK";
    mkdir(work.c_str(), 0755);
    WriteFile(unpack + "/INNER.ZIP", std::string(777, 'i'));
    WriteFile(root + "/SECRET.TXT", "top secret");
    WorkDirectory = PString(work);
    TopLevel.ArchiveSize = 1234;
    TopSelection = "INNER.ZIP";
  }
  // INNER.ZIP made by zip, holding NOTE.TXT, and the real archivers.
  bool RealInnerZip() {
    ArchiverDirectory = PString(std::string(ZG_BINARY_DIR) + "/archivers");
    WriteFile(root + "/NOTE.TXT", "inner note");
    std::string zip =
        "cd '" + root +
        "' && rm UNPACK/INNER.ZIP && zip -q UNPACK/INNER.ZIP NOTE.TXT >/dev/null 2>&1";
    return system(zip.c_str()) == 0;
  }
  int Row(const std::string& name) const {
    for (int row = 2; row <= 18; row++)
      if (ScreenRow(row).rfind(name, 0) == 0) return row;
    return 0;
  }
};
}  // namespace

TEST(BrowserNested, ListsPagesRefusesAndEmptiesTheWorkDirectory) {
  Nested n;
  WriteFile(n.work + "/DOC.TXT", "nested text");
  WriteFile(n.work + "/RUN.EXE", "MZ");
  WriteFile(n.work + "/DEEPER.ZIP", "PK\x03\x04 deeper");
  WriteFile(n.work + "/BAD\x1b[2J.TXT", "x");
  n.Answers({"deeper.zip\r", "\r", "..\\SECRET.TXT\r", "run.exe\r", "Exit\r"});
  DoorGotoXY(1, 21);
  ListWorkDirectory();

  EXPECT_TRUE(NestedLevel.Quit);
  EXPECT_EQ(NestedLevel.PromptCount, 4);
  const std::string& out = TestLine->out;
  // The nested footer and prompt, with the picked archive's name and size.
  EXPECT_NE(out.find("INNER.ZIP"), std::string::npos);
  EXPECT_NE(out.find(" = 777bytes "), std::string::npos);
  EXPECT_NE(out.find(Esc + "[20;1f" + Esc + "[KEnter a " + Esc + "[1;32mFilename"),
            std::string::npos);
  // An archive at this level is paged, not unpacked.
  EXPECT_NE(out.find("PK\x03\x04 deeper"), std::string::npos);
  EXPECT_EQ(out.find("top secret"), std::string::npos);
  EXPECT_NE(out.find("Non-Viewable File Type, Nice try!"), std::string::npos);
  EXPECT_EQ(out.find("BAD\x1b"), std::string::npos);

  // The last nested page stays; entry colours and sizes as the level has them.
  int doc = n.Row("DOC.TXT"), exe = n.Row("RUN.EXE");
  ASSERT_NE(doc, 0);
  ASSERT_NE(exe, 0);
  EXPECT_NE(n.Row("BAD_[2J.TXT"), 0);
  EXPECT_EQ(ScreenAttr(1, doc), 11);
  EXPECT_EQ(ScreenAttr(1, exe), 7);
  EXPECT_EQ(ScreenAttr(16, doc), 15);
  EXPECT_EQ(ScreenAttr(18, doc), 12);
  EXPECT_EQ(ScreenRow(doc).substr(14, 6), "  (11)");

  // Leaving: the work directory is emptied, the top-level footer is back.
  EXPECT_NE(out.find("Cleaning Up "), std::string::npos);
  SearchRec rec;
  EXPECT_EQ(DosFindFirst(PString(n.work + "\\*.*"), AttrArchive, rec), 18);
  EXPECT_EQ(ScreenRow(22), "Total Size (DEMO.ZIP) = 1234bytes");
  EXPECT_EQ(ScreenRow(1).substr(22, 14), " Zipglass 1.0 ");
}

TEST(BrowserNested, WithoutAWorkDirectoryAnArchiveIsNotUnpackedAnywhere) {
  Nested n;
  WorkDirectory = PString();
  // Files where an empty work directory would point: the current directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(n.root.c_str()), 0);
  n.Answers({"inner.zip\r", "Q\r"});
  ListUnpackDirectory();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(TopLevel.Quit);
  EXPECT_EQ(NestedLevel.PromptCount, 0);
  EXPECT_EQ(TestLine->out.find("Un-Packing .."), std::string::npos);
  EXPECT_EQ(TestLine->out.find("SECRET.TXT"), std::string::npos);
  EXPECT_EQ(ReadFile(n.root + "/SECRET.TXT"), "top secret");
}

TEST(BrowserNested, LeavingInTheMiddleOfAPageGoesOnWithTheInterruptedPass) {
  for (const char* tool : {"zip", "unzip"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  Nested n;
  ASSERT_TRUE(n.RealInnerZip());
  for (int i = 0; i < 19; i++) WriteFile(n.unpack + "/F" + std::to_string(i) + ".TXT", "x");
  // The entry that follows the first page: "." and "..", then 17 listed.
  SearchRec rec;
  ASSERT_EQ(DosFindFirst(PString(n.unpack + "\\*.*"), AttrAnyFile, rec), 0);
  for (int count = 0; count < 19; count++) ASSERT_EQ(DosFindNext(rec), 0);
  std::string next = rec.name.Str();

  n.Answers({"inner.zip\r", "q\r", "Q\r"});
  ListUnpackDirectory();
  EXPECT_EQ(TopLevel.PromptCount, 2);
  EXPECT_EQ(NestedLevel.PromptCount, 1);
  EXPECT_NE(TestLine->out.find("Total Size "), std::string::npos);
  EXPECT_NE(TestLine->out.find("NOTE.TXT"), std::string::npos);
  EXPECT_EQ(ScreenRow(2).rfind(next, 0), 0u) << ScreenText();
  EXPECT_EQ(n.Row("NOTE.TXT"), 0);
  EXPECT_EQ(ScreenRow(22), "Total Size (DEMO.ZIP) = 1234bytes");
  SearchRec left;
  EXPECT_EQ(DosFindFirst(PString(n.work + "\\*.*"), AttrArchive, left), 18);
}

// The nested footer is drawn over the top level's after the archiver has
// written to the local window only: both screens must read the same.
TEST(BrowserNested, TheCallersFooterReadsAsTheSysops) {
  for (const char* tool : {"zip", "unzip"})
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
  Nested n;
  ASSERT_TRUE(n.RealInnerZip());
  LevelFooter(TopLevel);
  UnpackNestedArchive("INNER.ZIP");
  LevelFooter(NestedLevel);
  CallerScreen caller;
  caller.Feed(TestLine->out);
  for (int row = 19; row <= 23; row++) EXPECT_EQ(caller.Row(row), ScreenRow(row)) << row;
  EXPECT_EQ(caller.Row(20).substr(0, 18), "Enter a Filename  ");
}

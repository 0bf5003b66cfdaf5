// Archive identification by the first five bytes, over real archives and the
// open mode in force, and the start-up report line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/identify.h"
#include "fakes.h"
#include "fixtures.h"
#include "pc/dos.h"
#include "pc/textfile.h"

namespace fs = std::filesystem;

namespace {

bool OnPath(const std::string& prog) {
  return std::system(("command -v " + prog + " >/dev/null 2>&1").c_str()) == 0;
}

class Identify : public TempDirTest {
 protected:
  ArchiveKind Kind(const std::string& name) { return IdentifyArchive(P(name)); }
  // Runs an archiver in dir; false when it failed.
  bool Make(const std::string& command) {
    return std::system(("cd " + dir + " && " + command + " >/dev/null 2>&1").c_str()) == 0;
  }
  void Report(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"zipglass"};
    for (auto& a : args) argv.push_back(a.c_str());
    SetParams(static_cast<int>(argv.size()), argv.data());
    TestConsole->text.clear();
    IdentifyStartupReport();
  }
};

TEST_F(Identify, FirstBytesInSignatureOrder) {
  struct Case {
    std::string bytes;
    ArchiveKind kind;
  } cases[] = {
      {"PK\3\4", NotFound},  // four bytes are too few
      {"PK\3\4x", Zip},
      {"PK-lh", Zip},  // "PK" wins over "lh" at bytes 3 and 4
      {std::string("\x60\xEA", 2) + "abc", Arj},
      {"\x60\xEA-lh", Arj},
      {std::string("\0\0-lh5-", 7), Lzh},
      {"xx-lz5-", Unknown},
      {"xx-lz4-", Unknown},
      {"ZOOab", Zoo},
      {"ZOxab", Unknown},
      {"\x1A\x08"
       "abc",
       Arc},
      {"\x1A\x0B"
       "abc",
       Pak},
      {"\x1A\x09"
       "abc",
       Unknown},
      {"\x1A\x09"
       "alh",
       Lzh},
      {"hello world", Unknown},
      {"", NotFound},
  };
  for (const auto& c : cases) {
    WriteFile(dir + "/X.ARJ", c.bytes);
    EXPECT_EQ(Kind("X.ARJ"), c.kind) << "bytes: " << c.bytes;
  }
}

TEST_F(Identify, RealArchives) {
  WriteFile(dir + "/README.TXT",
            std::string(40, 'Z') + " text that packs well, text that packs well.\r\n");
  fs::copy_file(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/archives/README.LZH",
                dir + "/README.LZH");
  fs::copy_file(std::string(ZG_SOURCE_DIR) + "/tests/fixtures/archives/README.PAK",
                dir + "/README.PAK");
  EXPECT_EQ(Kind("README.LZH"), Lzh);
  EXPECT_EQ(Kind("README.PAK"), Pak);
  struct Case {
    const char* tool;
    const char* command;
    const char* archive;
    ArchiveKind kind;
  } cases[] = {
      {"zip", "zip -q A.ZIP README.TXT", "A.ZIP", Zip},
      {"arj", "arj a -y A.ARJ README.TXT", "A.ARJ", Arj},
      {"arc", "arc a A.ARC README.TXT", "A.ARC", Arc},
      // Named for the wrong archiver: the bytes decide.
      {"zip", "zip -q WRONG.ARJ README.TXT", "WRONG.ARJ", Zip},
  };
  for (const auto& c : cases) {
    if (!OnPath(c.tool)) {
      ADD_FAILURE() << c.tool << " is not installed (scripts/deps.sh installs it)";
      continue;
    }
    ASSERT_TRUE(Make(c.command)) << c.command;
    EXPECT_EQ(Kind(c.archive), c.kind) << c.archive;
  }
}

TEST_F(Identify, OpenModeInForceDecides) {
  WriteFile(dir + "/RO.ZIP", "PK\3\4xxxx");
  chmod((dir + "/RO.ZIP").c_str(), 0444);
  // Before the viewer configuration is read, files open for reading and
  // writing: a read-only archive is as good as missing.
  FileOpenMode = 2;
  EXPECT_EQ(Kind("RO.ZIP"), NotFound);
  FileOpenMode = 0x20;
  EXPECT_EQ(Kind("RO.ZIP"), Zip);

  // Deny write: refused while another open writes to it.
  WriteFile(dir + "/BUSY.ZIP", "PK\3\4xxxx");
  uint16_t writer = 0;
  ASSERT_EQ(DosOpen(PString(dir + "/BUSY.ZIP"), 0x42, writer), 0);
  EXPECT_EQ(Kind("BUSY.ZIP"), NotFound);
  DosClose(writer);
  EXPECT_EQ(Kind("BUSY.ZIP"), Zip);

  fs::create_directory(dir + "/SUB.ZIP");
  EXPECT_EQ(Kind("SUB.ZIP"), NotFound);
  EXPECT_EQ(Kind("MISSING.ZIP"), NotFound);
  EXPECT_EQ(Kind("*.ZIP"), NotFound);

  // The name is used as it is: without a directory, the current one.
  ASSERT_EQ(DosChDir(PString(dir)), 0);
  EXPECT_EQ(IdentifyArchive("ro.zip"), Zip);
  // Nothing stays open: a deny-all open gets in.
  uint16_t h = 0;
  EXPECT_EQ(DosOpen(PString(dir + "/BUSY.ZIP"), 0x12, h), 0);
  DosClose(h);
}

TEST_F(Identify, StartUpReportLine) {
  WriteFile(dir + "/A.ZIP", "PK\3\4xxxx");
  WriteFile(dir + "/B.BIN", "nothing known");
  WriteFile(dir + "/RO.ARJ",
            "\x60\xEA"
            "xxxx");
  chmod((dir + "/RO.ARJ").c_str(), 0444);
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{dir + "/A.ZIP"}, dir + "/A.ZIP = ZIP \r\n"},
      {{dir + "/B.BIN"}, dir + "/B.BIN = Unknown!\r\n"},
      {{dir + "/NONE.ZIP"}, "File Not Found\r\n"},
      // At start-up files open for reading and writing.
      {{dir + "/RO.ARJ"}, "File Not Found\r\n"},
      {{}, "No parameter\r\n"},
      {{dir + "/A.ZIP", "/L"}, "No parameter\r\n"},
  };
  for (const auto& c : cases) {
    Report(c.args);
    EXPECT_EQ(TestConsole->text, c.line);
  }
}

}  // namespace

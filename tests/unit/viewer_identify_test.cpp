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
  // Archives made by real packers, each of the kind its bytes say.
  struct Made {
    const char* tool;
    const char* command;
    const char* archive;
    ArchiveKind kind;
  };
  template <size_t N>
  void ExpectMade(const Made (&cases)[N]) {
    for (const auto& c : cases) {
      if (!OnPath(c.tool)) {
        ADD_FAILURE() << c.tool << " is not installed (scripts/deps.sh installs it)";
        continue;
      }
      ASSERT_TRUE(Make(c.command)) << c.command;
      EXPECT_EQ(Kind(c.archive), c.kind) << c.archive;
    }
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
  const Made cases[] = {
      {"zip", "zip -q A.ZIP README.TXT", "A.ZIP", Zip},
      {"arj", "arj a -y A.ARJ README.TXT", "A.ARJ", Arj},
      {"arc", "arc a A.ARC README.TXT", "A.ARC", Arc},
      // Named for the wrong archiver: the bytes decide.
      {"zip", "zip -q WRONG.ARJ README.TXT", "WRONG.ARJ", Zip},
  };
  ExpectMade(cases);
}

// The later kinds, tested after the first six and in their order; the first
// five bytes keep deciding whatever follows them.
TEST_F(Identify, LaterKindsAfterTheFirstSix) {
  std::string tar(512, 'x');
  tar.replace(257, 6, std::string("ustar\0", 6));
  std::string shiftedTar = tar;
  shiftedTar.replace(256, 7, "ustar!x");
  struct Case {
    std::string bytes;
    ArchiveKind kind;
  } cases[] = {
      {std::string("Rar!\x1A\x07\x00", 7) + "xx", Rar},
      {std::string("Rar!\x1A\x07\x01\x00", 8) + "x", Rar},
      {std::string("Rar!\x1A\x07\x02\x00", 8) + "x", Unknown},
      {"7z\xBC\xAF\x27\x1C..", SevenZip},
      {"MSCFxxxx", Cab},
      {"\x1F\x8B\x08xx", Gzip},
      {"BZh91AY&SY", Bzip2},
      {std::string("\xFD"
                   "7zXZ\0\0\0",
                   8),
       Xz},
      {tar, Tar},
      {shiftedTar, Unknown},
      // The first six win: "ZOO" and "lh" at bytes 3 and 4 come first.
      {"ZOO" + tar.substr(3), Zoo},
      {"Rarlh!\x1A\x07", Lzh},
      {"PK" + tar.substr(2), Zip},
      {"\x1F\x8B", NotFound},  // still five bytes at least
  };
  for (const auto& c : cases) {
    WriteFile(dir + "/X.BIN", c.bytes);
    EXPECT_EQ(Kind("X.BIN"), c.kind) << "bytes: " << c.bytes.substr(0, 8);
  }
}

TEST_F(Identify, LaterKindsMadeByTheirPackers) {
  WriteFile(dir + "/README.TXT", "text for every packer\r\n");
  const Made cases[] = {
      {"7zz", "7zz a -bd A.7Z README.TXT", "A.7Z", SevenZip},
      {"gcab", "gcab -c -z A.CAB README.TXT", "A.CAB", Cab},
      {"tar", "tar cf A.TAR README.TXT", "A.TAR", Tar},
      {"tar", "tar czf A.TGZ README.TXT", "A.TGZ", Gzip},
      {"tar", "tar cjf A.TBZ README.TXT", "A.TBZ", Bzip2},
      {"tar", "tar cJf A.TXZ README.TXT", "A.TXZ", Xz},
      {"gzip", "gzip -k README.TXT", "README.TXT.gz", Gzip},
  };
  ExpectMade(cases);
}

// An archive behind a program (a self-extracting .EXE) or padding: a ZIP by
// its end record, RAR, 7-Zip and ARJ by their marks, each checked.
TEST_F(Identify, ArchivesBehindAProgramOrPadding) {
  WriteFile(dir + "/README.TXT", "text behind a program\r\n");
  const std::string program = "MZ" + std::string(30000, '\x90');
  auto behind = [&](const std::string& archive, const std::string& after = "") {
    WriteFile(dir + "/SFX.EXE", program + ReadFile(dir + "/" + archive) + after);
    return Kind("SFX.EXE");
  };
  ASSERT_TRUE(Make("zip -q A.ZIP README.TXT"));
  EXPECT_EQ(behind("A.ZIP"), Zip);
  EXPECT_EQ(behind("A.ZIP", "trailing"), Unknown) << "the end record must end the file";
  if (OnPath("arj")) {
    ASSERT_TRUE(Make("arj a -y A.ARJ README.TXT"));
    EXPECT_EQ(behind("A.ARJ"), Arj);
  }
  if (OnPath("7zz")) {
    ASSERT_TRUE(Make("7zz a -bd A.7Z README.TXT"));
    EXPECT_EQ(behind("A.7Z"), SevenZip);
  }
  WriteFile(dir + "/A.RAR", std::string("Rar!\x1A\x07\x01\x00", 8) + "rest");
  EXPECT_EQ(behind("A.RAR"), Rar);
  // Marks whose headers do not check out are not archives.
  WriteFile(dir + "/FAKE", "7z\xBC\xAF\x27\x1C" + std::string(40, 'x') +
                               std::string("\x60\xEA\x40\x00", 4) + std::string(80, 'y'));
  EXPECT_EQ(behind("FAKE"), Unknown);
  // Padding in front of a ZIP changes nothing for a file whose first bytes
  // already name a kind.
  WriteFile(dir + "/ARC.BIN", "\x1A\x08" + program + ReadFile(dir + "/A.ZIP"));
  EXPECT_EQ(Kind("ARC.BIN"), Arc);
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
  const std::pair<const char*, std::string> later[] = {
      {"A.RAR", std::string("Rar!\x1A\x07\x00", 7)},
      {"A.7Z", "7z\xBC\xAF\x27\x1C"},
      {"A.CAB", "MSCFxx"},
      {"A.TAR", std::string(257, '\0') + "ustar"},
      {"a.tar.gz", "\x1F\x8B\x08xx"},
      {"A.TGZ", "\x1F\x8B\x08xx"},
      {"A.TXZ", std::string("\xFD"
                            "7zXZ\0",
                            6)},
      {"NOTE.GZ", "\x1F\x8B\x08xx"},
      {"NOTE.BZ2", "BZh91AY"},
      {"NOTE.XZ", std::string("\xFD"
                              "7zXZ\0",
                              6)},
  };
  for (const auto& [name, bytes] : later) WriteFile(dir + "/" + name, bytes);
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
      // The later kinds; every tar form reads as TAR.
      {{dir + "/A.RAR"}, dir + "/A.RAR = RAR \r\n"},
      {{dir + "/A.7Z"}, dir + "/A.7Z = 7Z \r\n"},
      {{dir + "/A.CAB"}, dir + "/A.CAB = CAB \r\n"},
      {{dir + "/A.TAR"}, dir + "/A.TAR = TAR \r\n"},
      {{dir + "/a.tar.gz"}, dir + "/a.tar.gz = TAR \r\n"},
      {{dir + "/A.TGZ"}, dir + "/A.TGZ = TAR \r\n"},
      {{dir + "/A.TXZ"}, dir + "/A.TXZ = TAR \r\n"},
      {{dir + "/NOTE.GZ"}, dir + "/NOTE.GZ = GZ \r\n"},
      {{dir + "/NOTE.BZ2"}, dir + "/NOTE.BZ2 = BZ2 \r\n"},
      {{dir + "/NOTE.XZ"}, dir + "/NOTE.XZ = XZ \r\n"},
  };
  for (const auto& c : cases) {
    Report(c.args);
    EXPECT_EQ(TestConsole->text, c.line);
  }
}

// The names the browser opens one level deeper: anywhere in the name, as
// the first five are tested.
TEST(NestedArchiveNames, TheDosKindsAndTheLaterOnes) {
  for (const char* yes :
       {"A.ZIP", "A.ARJ", "A.PAK", "A.ARC", "A.LZH", "A.RAR", "A.7Z", "A.ZOO", "A.CAB", "A.TGZ",
        "A.TBZ", "A.TXZ", "A.TAR", "A.GZ", "A.BZ2", "A.XZ", "A.TAR.GZ", "X.RAR.TXT"})
    EXPECT_TRUE(IsNestedArchiveName(yes)) << yes;
  for (const char* no : {"A.TXT", "RAR.DOC", "A.7", "A.TG", "A.G", "A.EXE", "ZOO", "A_CAB"})
    EXPECT_FALSE(IsNestedArchiveName(no)) << no;
}

}  // namespace

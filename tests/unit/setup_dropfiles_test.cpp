// The drop-file readers and their dispatcher: board-written files of every
// type, line endings, name case on disk, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "door/session.h"
#include "drop_caller.h"
#include "fakes.h"
#include "pc/dos.h"
#include "setup/dropfiles.h"
#include "setup/startup.h"

namespace {

// Puts drop files on disk, has the door read them and checks the caller that comes out. Text files
// are edited by line number through WriteVariant, PCBOARD.SYS records by byte offset. ReadFrom
// then points the global DoorSession at the directory, runs ReadDropFile and takes the result as a
// DropCaller. Because DoorSession is shared by the rounds, a round calls ResetTestPc first, then
// makes settings such as NodeNumber or MaxTime, then reads. The last test goes through DoorStartup
// instead, to see the values reach the opened port.
const std::string FixtureDir = std::string(ZG_SOURCE_DIR) + "/tests/fixtures/dropfiles/";

// Reads the drop file of board type from a host directory.
DropCaller ReadFrom(const std::string& dir, uint8_t type) {
  // The type goes into the session as well as to ReadDropFile, so code that looks at either sees
  // the same board.
  DoorSession.BbsType = type;
  // Callers pass the directory without a closing slash. FixtureDir already has one, and the
  // doubled slash names the same directory.
  DoorSession.DropFilePath = PString(dir + "/");
  ReadDropFile(type);
  return TakenCaller();
}

struct Reader {
  uint8_t type;
  const char* file;  // as a board writes it, under tests/fixtures/dropfiles
};

// BbsQuick and BbsDoor32 have no entry, so the line-ending test, which walks this table, does not
// exercise them.
const Reader TextReaders[] = {
    {BbsRbbs, "DORINFO1.DEF"},     {BbsPhoenix, "INFO.BBS"},  {BbsWwiv, "CHAIN.TXT"},
    {BbsCallinfo, "CALLINFO.BBS"}, {BbsDoorSys, "DOOR.SYS"},  {BbsSpitfire, "SFDOORS.DAT"},
    {Bbs2am, "JUMPER.DAT"},        {BbsTribbs, "TRIBBS.SYS"},
};

// Takes CRLF and LF files alike by dropping each CR and cutting at LF. "a\r\n\r\nb" gives "a", ""
// and "b": empty lines are kept, so line numbers still match the file.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    // 0x1A is the DOS end-of-file mark; whatever follows it is not part of the text.
    if (c == '\x1a') break;
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Keeps a last line that has no line end. Text that does end in LF adds no extra empty line
  // here.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// The last line gets a line end too, and no ^Z is added; a test that wants one appends it.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string t;
  for (const auto& l : lines) t += l + eol;
  return t;
}

// A copy of a text fixture with some lines replaced (1-based; the file grows
// when a line lies past its end), written under its own name into dir.
void WriteVariant(const std::string& dir, const char* file,
                  std::vector<std::pair<int, std::string>> edits) {
  std::vector<std::string> lines = SplitLines(ReadFile(FixtureDir + file));
  for (auto& [n, text] : edits) {
    if (static_cast<int>(lines.size()) < n) lines.resize(n);
    lines[n - 1] = text;
  }
  // Uses CRLF and no ^Z whatever the fixture had, so a variant differs from a plain CRLF copy only
  // in its edits.
  WriteFile(dir + "/" + file, JoinLines(lines, "\r\n"));
}

// Microsoft Binary Format single, for building PCBoard 12 records.
std::string Mbf(double v) {
  // Zero has no leading 1 bit to strip, so the arithmetic below cannot express it; the format
  // marks it with a zero exponent byte.
  if (v == 0) return std::string(4, '\0');
  int e;
  // For 3600 this gives m = 0.87890625 and e = 12.
  double m = std::frexp(std::fabs(v), &e);  // v = m * 2^e, m in [0.5, 1)
  // The leading 1 bit is implied, so it is taken off and the remaining fraction scaled to 23 bits.
  // For 3600 that is 0.7578125 * 2^23 = 0x610000.
  uint32_t bits = static_cast<uint32_t>(std::lround((m * 2 - 1) * 8388608.0));
  std::string b(4, '\0');
  b[0] = static_cast<char>(bits & 0xFF);
  b[1] = static_cast<char>((bits >> 8) & 0xFF);
  // The sign takes the top bit of this byte, where the implied 1 would stand, leaving seven bits
  // for the mantissa.
  b[2] = static_cast<char>(((bits >> 16) & 0x7F) | (v < 0 ? 0x80 : 0));
  // e - 1 is the exponent for a mantissa in [1, 2), and 129 is the bias. 3600 gets 12 - 1 + 129 =
  // 0x8C, so its four bytes are 00 00 61 8C.
  b[3] = static_cast<char>(e - 1 + 129);
  return b;
}

// Patches the fixture record in place at zero-based offsets. The three numbers are seconds, and
// the minutes expected from them follow (a + b - c) / 60: 36000, 3600 and 37800 leave 1800
// seconds, or 30 minutes.
std::string Pcb12Record(const std::string& speed, double a, double b, double c,
                        char graphics = '1') {
  std::string r = ReadFile(FixtureDir + "pcb12/PCBOARD.SYS");
  // Overwrites as many bytes as speed has, so the offsets below still hold. Text longer than the
  // field would run into what follows it.
  r.replace(10, speed.size(), speed);
  r[57] = graphics;
  r.replace(72, 4, Mbf(a));
  r.replace(76, 4, Mbf(b));
  r.replace(80, 4, Mbf(c));
  return r;
}

// GoogleTest builds a new fixture object for each test, so dir is a fresh directory every time.
// Rounds within one test share it, and a file written in one round stays for the next unless it is
// overwritten or renamed.
class DropFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestPc();
    dir = MakeTempDir();
  }
  std::string dir;
};

}  // namespace

// Some rows read one file as two board types to show where the readers differ. Types 15 and 14
// share a PCBOARD.SYS and part only in graphics, 5 against 3. BbsRbbs and BbsQuick share
// DORINFO1.DEF and give graphics 2 and 3, which also turns ANSI on for the second. Middle names
// are joined to the last name as "QPUBLIC", except in the pcb15 record, where the last name keeps
// its space.
TEST_F(DropFiles, BoardWrittenFilesGiveTheirValues) {
  struct Case {
    uint8_t type;
    const char* dir;
    DropCaller want;
  } cases[] = {
      {BbsPcb12, "pcb12", {"JOHN", "QPUBLIC", 0, 70, 2400, 0, 1, false, 3, true, 0}},
      {BbsPcb15, "pcb15", {"JOHN", "Q PUBLIC", 50, 45, 38400, 2, 1, false, 5, true, 0}},
      {BbsPcb14, "pcb15", {"JOHN", "Q PUBLIC", 50, 45, 38400, 2, 1, false, 3, true, 0}},
      {BbsRbbs, "", {"JOHN", "PUBLIC", 50, 45, 2400, 2, 1, false, 2, false, 0}},
      {BbsQuick, "", {"JOHN", "PUBLIC", 50, 45, 2400, 2, 1, false, 3, true, 0}},
      {BbsPhoenix, "", {"JOHN", "QPUBLIC", 100, 60, 14400, 1, 1, false, 3, true, 0}},
      {BbsWwiv, "", {"JOHN", "PUBLIC", 100, 45, 14400, 2, 1, false, 3, true, 0}},
      {BbsCallinfo, "", {"JOHN", "QPUBLIC", 20, 75, 9600, 2, 1, false, 3, true, 0}},
      {BbsDoorSys, "", {"JOHN", "QPUBLIC", 110, 87, 14400, 2, 1, false, 3, true, 0}},
      {BbsSpitfire, "", {"JOHN", "PUBLIC", 30, 55, 9600, 1, 1, false, 3, true, 0}},
      {Bbs2am, "", {"JOHN", "PUBLIC", 0, 65, 2400, 3, 1, false, 2, false, 0}},
      {BbsTribbs, "", {"JOHN", "QPUBLIC", 0, 33, 38400, 2, 3, false, 3, true, 38400}},
  };
  for (const auto& c : cases) {
    ResetTestPc();
    DropCaller got = ReadFrom(FixtureDir + c.dir, c.type);
    // The cast makes the type print as a number; a uint8_t would go to the stream as a character.
    EXPECT_EQ(got, c.want) << int(c.type) << ": " << PrintCaller(got);
  }
  // The readers that take board settings as well.
  ResetTestPc();
  // The returned caller is not needed here; the checks look at the session fields that CHAIN.TXT
  // fills besides it.
  ReadFrom(FixtureDir, BbsWwiv);
  EXPECT_EQ(DoorSession.BbsName.Str(), "Amber Coast BBS");
  EXPECT_EQ(DoorSession.SysopFirstName.Str(), "Rolf");
  EXPECT_EQ(DoorSession.SysopLastName.Str(), "Hansen");
  ResetTestPc();
  ReadFrom(FixtureDir, BbsQuick);
  // BbsQuick turns this flag on by itself. It is what raises the DORINFO graphics value by one, as
  // DorinfoPortSpeedAndGraphics shows for BbsRbbs.
  EXPECT_TRUE(DoorSession.DorinfoColor1);
}

TEST_F(DropFiles, LineEndingsAndNameCaseOnDiskReadTheSame) {
  for (const auto& r : TextReaders) {
    ResetTestPc();
    // The expected value is what the same reader makes of the untouched fixture, so this test
    // proves sameness; the values themselves are checked in BoardWrittenFilesGiveTheirValues.
    DropCaller want = ReadFrom(FixtureDir, r.type);
    std::vector<std::string> lines = SplitLines(ReadFile(FixtureDir + r.file));
    std::string lower = r.file;
    // std::tolower is undefined for negative values, hence the step through unsigned char.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const char* eol : {"\r\n", "\n"}) {
      for (bool ctrlZ : {false, true}) {
        std::string sub = MakeTempDir();
        // The file exists only under its lower-case name, so each round also needs the lookup to
        // ignore case. The ^Z comes after the last line end, where it must not count as a further
        // line.
        WriteFile(sub + "/" + lower, JoinLines(lines, eol) + (ctrlZ ? "\x1a" : ""));
        ResetTestPc();
        EXPECT_EQ(ReadFrom(sub, r.type), want)
            << r.file << (ctrlZ ? " ^Z " : " ") << (eol[0] == '\r' ? "CRLF" : "LF");
      }
    }
  }
  // The binary one too.
  ResetTestPc();
  DropCaller want = ReadFrom(FixtureDir + "pcb15", BbsPcb15);
  // Copied byte for byte, since going through SplitLines would drop CR bytes and cut the record at
  // a 0x1A.
  WriteFile(dir + "/pcboard.sys", ReadFile(FixtureDir + "pcb15/PCBOARD.SYS"));
  ResetTestPc();
  EXPECT_EQ(ReadFrom(dir, BbsPcb15), want);
}

TEST_F(DropFiles, DamagedFilesNeverReadOutsideTheirData) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(4);
  std::string binary;
  for (int i = 0; i < 6000; i++) binary += static_cast<char>(rng() & 0xFF);
  std::string longLines;
  // Lines of 3000 to 3039 characters, far beyond the 255 a Pascal string can hold. Each is made of
  // a single digit, so number fields also meet numerals of that length.
  for (int i = 0; i < 40; i++)
    longLines += std::string(3000 + i, static_cast<char>('0' + i % 10)) + "\r\n";
  std::string bigNumbers, negative, hex;
  for (int i = 0; i < 40; i++) {
    // Larger than an unsigned 64-bit integer can hold.
    bigNumbers += "99999999999999999999\r\n";
    // Below the range of a signed 16-bit integer, which ends at -32768.
    negative += "-70000\r\n";
    // The dollar sign is Pascal's hexadecimal prefix; the value has all 32 bits set.
    hex += "$FFFFFFFF\r\n";
  }
  // The three NULs need the length constructor, because a literal would end at the first one and
  // repeat the empty case.
  const std::string contents[] = {"",     "\r\n",    "\x1a",     "x",      std::string(3, '\0'),
                                  binary, longLines, bigNumbers, negative, hex};
  struct {
    uint8_t type;
    const char* file;
  } all[] = {{BbsPcb12, "PCBOARD.SYS"},    {BbsPcb15, "PCBOARD.SYS"},     {BbsPcb14, "PCBOARD.SYS"},
             {BbsRbbs, "DORINFO1.DEF"},    {BbsQuick, "DORINFO1.DEF"},    {BbsPhoenix, "INFO.BBS"},
             {BbsWwiv, "CHAIN.TXT"},       {BbsCallinfo, "CALLINFO.BBS"}, {BbsDoorSys, "DOOR.SYS"},
             {BbsSpitfire, "SFDOORS.DAT"}, {Bbs2am, "JUMPER.DAT"},        {BbsTribbs, "TRIBBS.SYS"},
             {BbsDoor32, "DOOR32.SYS"}};
  // Pairs every board type with every content. The checks are limits that must hold whatever was
  // read, so a new reader can be added to the table without working out expected values.
  for (const auto& r : all) {
    for (size_t k = 0; k < std::size(contents); k++) {
      WriteFile(dir + "/" + r.file, contents[k]);
      ResetTestPc();
      DropCaller got = ReadFrom(dir, r.type);
      SCOPED_TRACE(std::string(r.file) + " content " + std::to_string(k) + ": " + PrintCaller(got));
      EXPECT_LE(got.first.size(), 30u);
      EXPECT_LE(got.last.size(), 30u);
      // There is no lower limit to check, because a negative time is allowed to stay.
      EXPECT_LE(got.timeLeft, 999);
      EXPECT_GE(got.node, 1);
      // ANSI is derived from the graphics mode, so the two must agree even when the mode came from
      // garbage.
      EXPECT_EQ(got.ansi, got.graphics >= 3);
      EXPECT_LE(DoorSession.BbsName.Length(), 70);
    }
  }
}

TEST_F(DropFiles, EmptyFilesTakeTheOtherwiseBranches) {
  // A missing line reads as empty text, so each row shows what a reader assumes when nothing
  // matches. BbsWwiv looks for "0" to find a local caller or plain text, so empty lines mean
  // remote with graphics 3. BbsPhoenix wants TRUE for either, so it gives remote with graphics 1.
  struct Case {
    uint8_t type;
    const char* file;
    bool local;
    int graphics;
    long baud;
  } cases[] = {
      {BbsPcb12, "PCBOARD.SYS", false, 3, 300},  // NUL is not "0", nor a speed
      {BbsPcb15, "PCBOARD.SYS", true, 1, 0},    {BbsRbbs, "DORINFO1.DEF", true, 1, 0},
      {BbsQuick, "DORINFO1.DEF", true, 2, 0},   {BbsPhoenix, "INFO.BBS", false, 1, 0},
      {BbsWwiv, "CHAIN.TXT", false, 3, 0},      {BbsCallinfo, "CALLINFO.BBS", true, 1, 0},
      {BbsDoorSys, "DOOR.SYS", true, 1, 0},     {BbsSpitfire, "SFDOORS.DAT", true, 1, 0},
      {Bbs2am, "JUMPER.DAT", true, 1, 0},       {BbsTribbs, "TRIBBS.SYS", true, 1, 0},
  };
  for (const auto& c : cases) {
    WriteFile(dir + "/" + c.file, "");
    ResetTestPc();
    DropCaller got = ReadFrom(dir, c.type);
    SCOPED_TRACE(std::string(c.file) + ": " + PrintCaller(got));
    EXPECT_EQ(got.local, c.local);
    EXPECT_EQ(got.graphics, c.graphics);
    EXPECT_EQ(got.baud, c.baud);
    EXPECT_EQ(got.timeLeft, 0);
    EXPECT_EQ(got.node, 1);
    // BbsPcb15 is exempt because its trimming never removes the last character of a name, so a
    // name of nothing but padding need not come out empty. Pcboard15Fields shows this with spaces.
    if (c.type != BbsPcb15) {
      EXPECT_EQ(got.first + got.last, "");
    }
  }
}

TEST_F(DropFiles, Pcboard12SpeedsAndTimes) {
  // The speed is a two-character code; "14" and "38" are not among the known ones and fall back to
  // 300. Minutes are rounded to the nearest and held within 0 to 255: 60000 seconds would be 1000
  // minutes but gives 255.
  struct Case {
    const char* speed;
    double a, b, c;
    long baud;
    bool local;
    int minutes;
  } cases[] = {
      {"12", 36000, 3600, 37800, 1200, false, 30},
      {"24", 0, 60000, 0, 2400, false, 255},
      {"48", 0, 89.9, 0, 4800, false, 1},
      {"96", 0, 90, 0, 9600, false, 2},  // 1.5 rounds up
      {"19", 0, 0, 0, 19200, false, 0},
      {"14", 0, 0, 0, 300, false, 0},
      {"38", 0, 0, 0, 300, false, 0},
      {"L ", 0, 0, 0, 300, true, 0},
      {"24", 100, 0, 3700, 2400, false, 0},  // more time used than there was leaves none
      {"24", 1e30, 1e30, 0, 2400, false, 255},
  };
  for (const auto& c : cases) {
    WriteFile(dir + "/PCBOARD.SYS", Pcb12Record(c.speed, c.a, c.b, c.c));
    ResetTestPc();
    DropCaller got = ReadFrom(dir, BbsPcb12);
    EXPECT_EQ(got.baud, c.baud) << c.speed;
    EXPECT_EQ(got.local, c.local) << c.speed;
    EXPECT_EQ(got.timeLeft, c.minutes) << c.a << " " << c.b << " " << c.c;
  }
  // The rounds above use the default '1' in the graphics byte; '0' is the value that selects mode
  // 1.
  WriteFile(dir + "/PCBOARD.SYS", Pcb12Record("24", 0, 0, 0, '0'));
  ResetTestPc();
  EXPECT_EQ(ReadFrom(dir, BbsPcb12).graphics, 1);
  // A short record reads as though padded with NULs.
  WriteFile(dir + "/PCBOARD.SYS", ReadFile(FixtureDir + "pcb12/PCBOARD.SYS").substr(0, 20));
  ResetTestPc();
  DropCaller got = ReadFrom(dir, BbsPcb12);
  EXPECT_EQ(got.first, "JOHN");
  EXPECT_EQ(got.last, "Q");
  EXPECT_EQ(got.timeLeft, 0);
}

TEST_F(DropFiles, Pcboard15Fields) {
  std::string base = ReadFile(FixtureDir + "pcb15/PCBOARD.SYS");
  // Starts from the untouched record on each call, so edits from one call do not carry over to the
  // next. Offsets are zero-based, and replacements keep the record's length.
  auto with = [&](std::vector<std::pair<int, std::string>> edits) {
    std::string r = base;
    for (auto& [at, bytes] : edits) r.replace(at, bytes.size(), bytes);
    WriteFile(dir + "/PCBOARD.SYS", r);
  };
  with({{18, "Local"}, {125, "3"}});
  ResetTestPc();
  DropCaller local = ReadFrom(dir, BbsPcb15);
  EXPECT_EQ(local.baud, 0);
  // The record names port 3, yet a local session reports port 0.
  EXPECT_EQ(local.comPort, 0);
  EXPECT_TRUE(local.local);

  // Type 15 reports 5 for each of these letters, while type 14 takes only 'Y' as graphics 3 and
  // the others as 1.
  struct {
    char graphics;
    int pcb15, pcb14;
  } modes[] = {{'Y', 5, 3}, {'N', 5, 1}, {'7', 5, 1}, {'?', 5, 1}};
  for (const auto& m : modes) {
    with({{11, std::string(1, m.graphics)}});
    ResetTestPc();
    EXPECT_EQ(ReadFrom(dir, BbsPcb15).graphics, m.pcb15) << m.graphics;
    ResetTestPc();
    EXPECT_EQ(ReadFrom(dir, BbsPcb14).graphics, m.pcb14) << m.graphics;
  }

  // Offset 109 holds a signed 16-bit number, low byte first: FB FF is 0xFFFB, or -5. The names at
  // 25 and 84 fill their 15 and 25 bytes, one padded with spaces and the other with NULs.
  with({{13, "57600"},
        {109, "\xFB\xFF"},
        {125, "0"},
        {25, std::string(15, ' ')},
        {84, "PUBLIC" + std::string(19, '\0')}});
  ResetTestPc();
  DropCaller got = ReadFrom(dir, BbsPcb14);
  EXPECT_EQ(got.baud, 57600);
  EXPECT_EQ(got.timeLeft, -5);  // negative stays
  EXPECT_TRUE(got.local);       // port 0
  EXPECT_EQ(got.first, " ");    // padding goes, but never the last character
  EXPECT_EQ(got.last, "PUBLIC");
}

TEST_F(DropFiles, DorinfoPortSpeedAndGraphics) {
  // The speed is the text before " BAUD" in any letter case. A leading blank is accepted, but
  // "2400  BAUD" leaves a trailing blank after the number and gives 0. Either a speed of 0 or port
  // 0 makes the session local, and "CO" is too short to hold a port digit.
  struct Case {
    const char* port;
    const char* speed;
    long baud;
    int com;
    bool local;
  } cases[] = {
      {"COM2", "2400 BAUD,N,8,1", 2400, 2, false},
      {"COM1", " 9600 BAUD", 9600, 1, false},
      {"COM1", "0 BAUD", 0, 1, true},
      {"COM1", "LOCAL BAUD", 0, 1, true},
      {"COM1", "LOCALBAUD", 0, 1, true},
      {"COM1", "2400  BAUD", 0, 1, true},
      {"COM1", "2400 baud", 2400, 1, false},
      {"COM1", "no speed here", 0, 1, true},
      {"COM0", "2400 BAUD", 2400, 0, true},
      {"CO", "2400 BAUD", 2400, 0, true},
      {"2", "2400 BAUD", 2400, 2, false},  // only a number: that port
      {"0", "2400 BAUD", 2400, 0, true},
  };
  for (const auto& c : cases) {
    WriteVariant(dir, "DORINFO1.DEF", {{4, c.port}, {5, c.speed}});
    ResetTestPc();
    DropCaller got = ReadFrom(dir, BbsRbbs);
    EXPECT_EQ(got.baud, c.baud) << c.speed;
    EXPECT_EQ(got.comPort, c.com) << c.port;
    EXPECT_EQ(got.local, c.local) << c.port << " " << c.speed;
  }
  // The node picks the file; COLOR1 counts the graphics value one higher.
  WriteVariant(dir, "DORINFO1.DEF", {{10, " 2 "}, {11, "7  "}});
  // Renaming takes DORINFO1.DEF away, so node 12 can get its values only from its own file.
  std::rename((dir + "/DORINFO1.DEF").c_str(), (dir + "/DORINFO12.DEF").c_str());
  ResetTestPc();
  DoorSession.NodeNumber = 12;
  DoorSession.DorinfoColor1 = true;
  DropCaller got = ReadFrom(dir, BbsRbbs);
  EXPECT_EQ(got.graphics, 4);
  EXPECT_EQ(got.security, 7);
  EXPECT_EQ(got.node, 12);
  // A board that writes dorinfo1.def for every node: read when the node's
  // own file is missing.
  WriteVariant(dir, "DORINFO1.DEF", {{4, "COM3"}});
  std::rename((dir + "/DORINFO1.DEF").c_str(), (dir + "/dorinfo1.def").c_str());
  ResetTestPc();
  DoorSession.NodeNumber = 3;
  // DORINFO12.DEF is still in the directory, but COM3 stands only in dorinfo1.def, so port 3 shows
  // which file was read.
  EXPECT_EQ(ReadFrom(dir, BbsRbbs).comPort, 3);
}

TEST_F(DropFiles, FlagsWhereCaseMattersOrNot) {
  struct Case {
    uint8_t type;
    const char* file;
    std::vector<std::pair<int, std::string>> edits;
    bool local;
    int graphics;
  } cases[] = {
      {BbsPhoenix, "INFO.BBS", {{5, "true"}, {8, "true"}}, true, 1},
      {BbsPhoenix, "INFO.BBS", {{5, "TRUE"}, {8, "TRUE"}}, true, 3},
      {BbsWwiv, "CHAIN.TXT", {{14, ""}, {15, ""}}, false, 3},
      {BbsWwiv, "CHAIN.TXT", {{14, "0"}, {15, "0"}}, true, 1},
      {BbsCallinfo, "CALLINFO.BBS", {{6, "color"}, {28, "remote"}}, false, 3},
      {BbsCallinfo, "CALLINFO.BBS", {{6, "MONO"}, {28, "LOCAL"}}, true, 1},
      {BbsDoorSys, "DOOR.SYS", {{1, "COM0:"}, {20, "gr"}}, true, 1},
      {BbsDoorSys, "DOOR.SYS", {{1, "COM2"}, {20, "RIP"}}, false, 5},
      {BbsDoorSys, "DOOR.SYS", {{20, "NG"}}, false, 1},
      {BbsSpitfire, "SFDOORS.DAT", {{5, "0"}, {6, "2"}, {10, "true"}}, false, 3},
      {BbsSpitfire, "SFDOORS.DAT", {{5, "2400"}, {6, "0"}, {10, "FALSE"}}, true, 1},
      {Bbs2am, "JUMPER.DAT", {{15, "TRUE"}, {16, "FALSE"}}, false, 2},
      {Bbs2am, "JUMPER.DAT", {{15, "FALSE"}, {16, "TRUE"}}, false, 3},
      {Bbs2am, "JUMPER.DAT", {{15, "TRUE"}, {16, "TRUE"}}, false, 3},
      {Bbs2am, "JUMPER.DAT", {{15, "FALSE"}, {16, "FALSE"}}, false, 1},
      {Bbs2am, "JUMPER.DAT", {{15, "true"}, {16, "false"}}, false, 1},
      {Bbs2am, "JUMPER.DAT", {{10, "0"}}, true, 2},
      {BbsTribbs, "TRIBBS.SYS", {{6, "y"}, {14, "0"}}, true, 1},
  };
  for (const auto& c : cases) {
    WriteVariant(dir, c.file, c.edits);
    ResetTestPc();
    DropCaller got = ReadFrom(dir, c.type);
    EXPECT_EQ(got.local, c.local) << c.file << " " << c.edits[0].second;
    EXPECT_EQ(got.graphics, c.graphics) << c.file << " " << c.edits[0].second;
  }
  // The port line as a WWIV-style board writes it, or in the style COM1.
  for (auto [port, com] :
       {std::pair<const char*, int>{"1", 1}, {" 2 ", 2}, {"COM4", 4}, {"0", 0}}) {
    WriteVariant(dir, "CALLINFO.BBS", {{28, "REMOTE"}, {29, port}});
    ResetTestPc();
    EXPECT_EQ(ReadFrom(dir, BbsCallinfo).comPort, com) << port;
  }
  // A CALLINFO.BBS that ends before line 28 is a local session.
  WriteFile(dir + "/CALLINFO.BBS", JoinLines(std::vector<std::string>(27, "COLOR"), "\r\n"));
  ResetTestPc();
  EXPECT_TRUE(ReadFrom(dir, BbsCallinfo).local);
}

TEST_F(DropFiles, ChainSecondsLeftWhateverTheFraction) {
  // Whole seconds are divided by 60 and the rest dropped. 70000 is first held to 65535, the 16-bit
  // limit, and 65535 / 60 gives 1092 rather than 1166. A negative count gives 0 here, unlike the
  // minutes in DOOR.SYS, which may stay negative.
  struct Case {
    const char* seconds;
    int minutes;
  } cases[] = {{"3600", 60}, {"3600.5", 60}, {"3659.99", 60},    {"3600.000", 60}, {" 120.00 ", 2},
               {"59.9", 0},  {"abc", 0},     {"70000.00", 1092}, {"-300.00", 0},   {"", 0}};
  for (const auto& c : cases) {
    WriteVariant(dir, "CHAIN.TXT", {{16, c.seconds}});
    ResetTestPc();
    // Raised so that the cut to MaxTime does not hide the 1092 case.
    DoorSession.MaxTime = 2000;
    EXPECT_EQ(ReadFrom(dir, BbsWwiv).timeLeft, c.minutes) << '"' << c.seconds << '"';
  }
}

TEST_F(DropFiles, NamesSplitAndCut) {
  std::string longName(40, 'a');
  // Names come out in capitals and each part is cut to 30 characters. In the BbsPhoenix row a NUL
  // separates the names as a space would. "Ann", NUL, "Lee" and 18 spaces make 25 characters, and
  // "Extra" after them is ignored. The explicit length 7 keeps the NUL in the string.
  struct Case {
    uint8_t type;
    const char* file;
    int line;
    std::string name;
    const char* first;
    std::string last;
  } cases[] = {
      {BbsDoorSys, "DOOR.SYS", 10, "john q public", "JOHN", "QPUBLIC"},
      {BbsDoorSys, "DOOR.SYS", 10, "madonna", "MADONNA", ""},
      {BbsDoorSys, "DOOR.SYS", 10, longName + " " + longName, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
       std::string(30, 'A')},
      {BbsPhoenix, "INFO.BBS", 1, std::string("Ann\0Lee", 7) + std::string(18, ' ') + "Extra",
       "ANN", "LEE"},
      {Bbs2am, "JUMPER.DAT", 5, "Mary Ann", "MARY ANN", "PUBLIC"},  // whole lines, not split
  };
  for (const auto& c : cases) {
    WriteVariant(dir, c.file, {{c.line, c.name}});
    ResetTestPc();
    DropCaller got = ReadFrom(dir, c.type);
    EXPECT_EQ(got.first, c.first) << c.name;
    EXPECT_EQ(got.last, c.last) << c.name;
  }
}

TEST_F(DropFiles, DispatcherLimitsAndDefaults) {
  // Time beyond MaxTime is cut to it; a negative time stays.
  struct {
    const char* minutes;
    uint16_t maxTime;
    int want;
  } times[] = {{"1200", 999, 999}, {"1200", 30, 30}, {"-5", 999, -5}, {"70000", 999, 999}};
  for (const auto& t : times) {
    WriteVariant(dir, "DOOR.SYS", {{19, t.minutes}});
    ResetTestPc();
    DoorSession.MaxTime = t.maxTime;
    // The comparison with MaxTime has to be signed: as an unsigned 16-bit number -5 would be 65531
    // and be cut to 999.
    EXPECT_EQ(ReadFrom(dir, BbsDoorSys).timeLeft, t.want) << t.minutes;
  }
  // TRIBBS.SYS node 0 is node 1; its locked speed replaces the configured one.
  WriteVariant(dir, "TRIBBS.SYS", {{11, "0"}});
  ResetTestPc();
  // Differs from the 38400 in the file, so the check below can tell which of the two was kept.
  DoorSession.LockedBaud = 19200;
  DropCaller tribbs = ReadFrom(dir, BbsTribbs);
  EXPECT_EQ(tribbs.node, 1);
  EXPECT_EQ(tribbs.lockedBaud, 38400);
  // Board types without a reader leave the caller fields as they were, but
  // still shape them.
  for (uint8_t type : {uint8_t(BbsNone), uint8_t(0), uint8_t(16), uint8_t(255)}) {
    ResetTestPc();
    DoorSession.UserFirstName = "ann";
    DoorSession.NodeNumber = 0;
    DoorSession.GraphicsMode = 4;
    DoorSession.BaudRate = 2400;
    DropCaller got = ReadFrom(dir, type);
    EXPECT_EQ(got.first, "ANN");
    EXPECT_EQ(got.node, 1);
    EXPECT_TRUE(got.ansi);
    // The speed is not kept: the 2400 set above comes back as 0, even though no file was read.
    EXPECT_EQ(got.baud, 0);
  }
}

TEST_F(DropFiles, StartupOpensThePortTheDropFileNames) {
  // Without a locked speed the port opens at the caller's own, 14400 in the DOOR.SYS fixture. A
  // LOCKBAUD line overrides that, and a locked speed in the drop file overrides LOCKBAUD.
  struct Case {
    const char* config;
    long speed;
  } cases[] = {
      {"BBSTYPE TRIBBS\r\nLOCKBAUD 19200\r\n", 38400},  // the file's locked speed wins
      {"BBSTYPE DOORSYS\r\n", 14400},
      {"BBSTYPE DOORSYS\r\nLOCKBAUD 38400\r\n", 38400},
  };
  for (const auto& c : cases) {
    ResetTestPc();
    WriteFile(dir + "/door.ctl", c.config);
    // The configuration lies in dir but the drop files do not, so finding JOHN below depends on
    // the /P directory being followed.
    std::string drop = "/P" + FixtureDir;
    const char* argv[] = {"zipglass", drop.c_str()};
    SetParams(2, argv);
    DoorStartup(PString(dir + "/door.ctl"));
    EXPECT_TRUE(DoorSession.PortOpen) << c.config;
    EXPECT_TRUE(TestLine->opened) << c.config;
    EXPECT_EQ(TestLine->speed, c.speed) << c.config;
    EXPECT_EQ(DoorSession.UserFirstName.Str(), "JOHN");
  }
}

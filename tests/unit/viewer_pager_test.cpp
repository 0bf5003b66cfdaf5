// The text pager: pages of 22 lines with the page prompt and its answers,
// the keys typed during output, the extensions tried for a name without a
// dot, and files that cannot be opened or read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/pager.h"
#include "app/pagerfilter.h"
#include "comm/serial.h"
#include "door/colors.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "fixtures.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/crt.h"
#include "pc/dos.h"

namespace fs = std::filesystem;

namespace {

const std::string Prompt = "Continue,Stop,Non-stop ? " + std::string(26, '\b');

std::string Lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; i++) s += "Line " + std::to_string(i) + "\r\n";
  return s;
}

using Keys = std::vector<std::pair<uint64_t, std::string>>;

class Pager : public RemoteDirTest {
 protected:
  void SetUp() override {
    RemoteDirTest::SetUp();
    KeepTime();
  }
  void KeepTime() {
    DoorSession.InactivityMinutes = 4;
    DoorSession.TimeLeft = 60;
  }
  // Keys the caller types, each at its time from now (0: already typed when
  // the pager starts). Output takes no time, so a key typed later is read
  // only by a wait: the page prompt or the end of the file.
  void Type(const Keys& keys) {
    for (const auto& [ms, text] : keys) TestLine->Send(text, ms ? TestClock->ms + ms : 0);
    Delay(1);  // keys typed before the pager starts are in the UART's ring
  }
  std::string View(const std::string& name, const Keys& keys) {
    Type(keys);
    TestLine->out.clear();
    ViewTextFile(PString(name));
    EXPECT_FALSE(DoorSession.LocalAnsi) << name;
    return WithoutCsi(TestLine->out);
  }
};

TEST_F(Pager, PagesOf22LinesAndTheAnswers) {
  WriteFile(dir + "/R22.TXT", Lines(1, 22));
  WriteFile(dir + "/R23.TXT", Lines(1, 23));
  WriteFile(dir + "/R50.TXT", Lines(1, 50));
  WriteFile(dir + "/ONE.TXT", std::string(3000, 'x'));
  WriteFile(dir + "/LAST.TXT", Lines(1, 22) + "Z");
  struct Case {
    const char* file;
    Keys keys;
    std::string shown;
  } cases[] = {
      {"R22.TXT", {{5000, "x"}}, Lines(1, 22) + "[End of File]"},
      {"R23.TXT",
       {{5000, " "}, {10000, "x"}},
       Lines(1, 22) + Prompt + Lines(23, 23) + "[End of File]"},
      {"R50.TXT",
       {{5000, "c"}, {10000, "C"}, {15000, "x"}},
       Lines(1, 22) + Prompt + Lines(23, 44) + Prompt + Lines(45, 50) + "[End of File]"},
      // No line feeds: no prompt at all.
      {"ONE.TXT", {{5000, "x"}}, std::string(3000, 'x') + "[End of File]"},
      // Stop: nothing more, and no key awaited.
      {"R50.TXT", {{5000, "s"}}, Lines(1, 22) + Prompt},
      {"R50.TXT", {{5000, "S"}}, Lines(1, 22) + Prompt},
      // ... unless the stop came just before the last character.
      {"LAST.TXT", {{5000, "s"}, {10000, "x"}}, Lines(1, 22) + Prompt + "[End of File]"},
      {"R50.TXT",
       {{5000, "n"}, {10000, "x"}},
       Lines(1, 22) + Prompt + Lines(23, 50) + "[End of File]"},
      {"R50.TXT",
       {{5000, "N"}, {10000, "x"}},
       Lines(1, 22) + Prompt + Lines(23, 50) + "[End of File]"},
      // Ctrl-K or Ctrl-C during output: an empty line, no end mark.
      {"R23.TXT", {{5000, " \x0B"}}, Lines(1, 22) + Prompt + "\r\n"},
      {"R23.TXT", {{0, "\x03"}}, "\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(View(dir + "/" + c.file, c.keys), c.shown) << c.file;
  // The abort reads no further key.
  EXPECT_EQ(View(dir + "/R23.TXT", {{0, "\x03q"}}), "\r\n");
  char k = 0;
  DoorReadKey(k);
  EXPECT_EQ(k, 'q');
}

TEST_F(Pager, TheSysopsKeysAnswerInALocalSession) {
  DoorSession.LocalMode = true;
  WriteFile(dir + "/R23.TXT", Lines(1, 23));
  TestConsole->Type("s", TestClock->ms + 5000);
  TestLine->out.clear();
  ViewTextFile(PString(dir + "/R23.TXT"));
  // The prompt was cleared from the local line; nothing reached the line.
  EXPECT_EQ(ScreenRow(23), "");
  EXPECT_EQ(ScreenRow(22), "Line 22");
  EXPECT_EQ(ScreenText().find("Line 23"), std::string::npos);
  EXPECT_TRUE(TestLine->out.empty());
}

TEST_F(Pager, PromptColoursAndTheColourLeftBehind) {
  WriteFile(dir + "/R23.TXT", Lines(1, 23));
  DoorSession.DefaultFore = 3;
  Type({{5000, " "}, {10000, "x"}});
  ViewTextFile(PString(dir + "/R23.TXT"));
  const std::string esc = "\x1b[";
  std::string out = TestLine->out;
  // Light green, then white initials: only the changes are sent.
  EXPECT_NE(out.find("Line 22\r\n" + esc + "1;32m" + esc + "37mC" + esc + "32montinue," + esc +
                     "37mS" + esc + "32mtop," + esc + "37mN" + esc + "32mon-stop ? "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(esc + "31m[End of File]"), std::string::npos) << out;
  EXPECT_EQ(DoorSession.CurrentFore, 3);

  // An abort leaves the colour as it was.
  Type({{5000, " \x03"}});
  ViewTextFile(PString(dir + "/R23.TXT"));
  EXPECT_EQ(DoorSession.CurrentFore, 10);
}

TEST_F(Pager, CtrlSPausesUntilAnotherKey) {
  WriteFile(dir + "/A.TXT", "abcdef");
  // While Ctrl-S is the last key typed each character waits for a key: a
  // second Ctrl-S lets one more through, Ctrl-C then aborts.
  EXPECT_EQ(View(dir + "/A.TXT", {{0, "\x13"}, {5000, "\x13"}, {10000, "\x03"}}), "a\r\n");
  // Ctrl-S and then another key runs on to the end.
  EXPECT_EQ(View(dir + "/A.TXT", {{0, "\x13"}, {5000, "q"}, {10000, "x"}}), "abcdef[End of File]");
}

// The key comes in the middle of a run of text, after the n-th byte the
// caller is sent or the sysop's console shows.
struct KeyAfterLine : MemoryLine {
  size_t after = 0;
  void WriteByte(uint8_t b) override {
    MemoryLine::WriteByte(b);
    if (out.size() == after) Send("\x03");
  }
};
struct KeyAfterConsole : ScriptedConsole {
  size_t after = 0;
  void Text(uint8_t ch, bool callersText) override {
    ScriptedConsole::Text(ch, callersText);
    if (text.size() == after) Type("\x03");
  }
};

// Every character is looked for a key after, whichever driver serves the
// caller and in a local session: Ctrl-C after the thousandth stops the text
// there.
TEST_F(Pager, AKeyInTheMiddleOfTheTextStopsIt) {
  WriteFile(dir + "/LONG.TXT", std::string(3000, 'x'));
  for (const char* route : {"internal", "FOSSIL", "local"}) {
    SCOPED_TRACE(route);
    KeyAfterLine line;
    KeyAfterConsole console;
    // The caller's line is up from the first open on: these are the PC's
    // from its start.
    ResetTestPc();
    KeepTime();
    TestLine = &line;
    SetHost(nullptr, &console);
    DoorSession.LocalMode = route[0] == 'l';
    DoorSession.ComPort = 1;
    DoorSession.StatusLineOn = false;
    (DoorSession.LocalMode ? console.after : line.after) = 1000;
    if (route[0] == 'F') SerialSelectFossil();
    if (!DoorSession.LocalMode) DoorOpenPort();
    ViewTextFile(PString(dir + "/LONG.TXT"));
    const std::string& shown = DoorSession.LocalMode ? console.text : line.out;
    size_t sent = shown.find_first_not_of('x');
    // The FOSSIL and the UART look at the line every so many bytes.
    EXPECT_GE(sent, 1000u);
    EXPECT_LT(sent, 1600u);
    EXPECT_EQ(shown.substr(sent), "\r\n");
    if (DoorSession.LocalMode) {
      EXPECT_EQ(line.out, "");
    }
    ResetTestPc();
    KeepTime();
  }
}

// A key typed as a line's end is shown is looked for as after any other
// character, paged or non-stop: the text stops right there.
TEST_F(Pager, AKeyAtALineEndStopsTheTextThere) {
  std::string text;
  for (int i = 0; i < 12; i++) text += "line " + std::to_string(i) + "\r\n";
  WriteFile(dir + "/ENDS.TXT", text);
  WriteFile(dir + "/ENDS.ANS", text);
  size_t cr = text.find('\r', 20);
  for (const char* name : {"ENDS.TXT", "ENDS"}) {
    for (size_t after : {cr - 1, cr, cr + 1}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(after));
      ResetTestPc();
      KeepTime();
      KeyAfterConsole console;
      SetHost(nullptr, &console);
      DoorSession.LocalMode = true;
      DoorSession.StatusLineOn = false;
      DoorSession.GraphicsMode = 3;  // ENDS is the ANSI screen, non-stop
      ASSERT_EQ(DosChDir(PString(dir)), 0);
      console.after = after;
      ViewTextFile(PString(name));
      EXPECT_EQ(console.text, text.substr(0, after) + "\r\n");
      ResetTestPc();
    }
  }
}

// Keys typed ahead are read as the key tests find them, one at each
// character: q is remembered, Ctrl-C stops the text after one. The
// caller's Ctrl-C is read off the line by the first test and waits behind
// the q of the backlog.
TEST_F(Pager, KeysTypedAheadAreTakenOneACharacter) {
  WriteFile(dir + "/LONG.TXT", std::string(3000, 'x'));
  DoorSession.PendingInput = "q\x03";
  EXPECT_EQ(View(dir + "/LONG.TXT", {}), "x\r\n");
  DoorSession.RemoteBacklog = "q";
  EXPECT_EQ(View(dir + "/LONG.TXT", {{0, "\x03"}}), "x\r\n");
}

// A video BIOS hooked by another program, the door writing through the
// BIOS as it does once it runs: every character of the text is a request.
std::string hookedWrites;
FarPtr videoBios;
void HookedVideo(Regs& r) {
  if (r.ah() == 0x09) hookedWrites += static_cast<char>(r.al());
  HandlerAt(videoBios)(r);
}

TEST_F(Pager, AHookedVideoBiosGetsEveryCharacter) {
  std::string text;
  for (int i = 0; i < 60; i++) text += std::string(70, static_cast<char>('a' + i % 26)) + "\r\n";
  WriteFile(dir + "/LONG.ANS", text);
  ASSERT_EQ(DosChDir(PString(dir)), 0);
  DirectVideo = false;
  hookedWrites.clear();
  videoBios = GetIntVec(0x10);
  SetIntVec(0x10, PlaceHandler(HookedVideo));
  Type({{5000, "x"}});
  ViewTextFile(PString("LONG"));  // non-stop
  SetIntVec(0x10, videoBios);
  std::string shown;
  for (char c : text)
    if (c >= ' ') shown += c;
  EXPECT_EQ(hookedWrites, shown + "[End of File]");
}

// Both screens as they stand: the text memory, the cursor and colour, and
// what the caller and the console were given.
std::string BothSides() {
  const uint8_t* s = TextScreen();
  return std::string(reinterpret_cast<const char*>(s), ScreenColumns * ScreenRowsMax * 2) + "|" +
         std::to_string(WhereX()) + "," + std::to_string(WhereY()) + "," +
         std::to_string(TextAttr) + "|" + TestLine->out + "|" + TestConsole->text;
}

// Whatever the file holds, and wherever its buffer fills split it, the
// pager leaves both screens as writing each character the filter passes
// with DoorWrite would: text, line ends, controls, sequences the local
// interpreter acts on or leaves open, code page 437, a window scrolled on.
TEST_F(Pager, BothScreensShowWhatWritingEachCharacterShows) {
  const std::vector<std::string> pieces = {"Text of a line ",
                                           "\r\n",
                                           "\r",
                                           "\t",
                                           "\f",
                                           "\b",
                                           "\a",
                                           "\x1b[1;31m",
                                           "\x1b[0m",
                                           "\x1b[44;33m",
                                           "\x1b[5;10H",
                                           "\x1b[2A",
                                           "\x1b[K",
                                           "\x1b[?7h",
                                           "\x1b[s",
                                           "\x1b[u",
                                           "\x1b]0;t\a",
                                           "\x1b[6n",
                                           "\x1b",
                                           "\xc9\xcd\xbb\xb0",
                                           std::string(70, 'w'),
                                           "\n"};
  std::string file;
  for (uint32_t r = 7; file.size() < 20000;) {
    r = r * 1103515245 + 12345;
    file += pieces[(r >> 16) % pieces.size()];
  }
  WriteFile(dir + "/MIX.ANS", file);  // no dot in the name asked for: non-stop
  ASSERT_EQ(DosChDir(PString(dir)), 0);
  Type({{5000, "x"}});
  ViewTextFile(PString("MIX"));
  std::string paged = BothSides();

  ResetTestPc();
  StartRemoteSession();
  KeepTime();
  ClrScr();
  DoorSession.LocalAnsi = true;
  PagerFilterState st;
  for (char c : file) {
    PString shown = PagerFilter(st, c);
    for (int i = 0; i < shown.Length(); i++) DoorWrite(PString(shown[i]));
  }
  DoorSetColor(12, 0);
  DoorWrite("[End of File]");
  DoorSession.LocalAnsi = false;
  DoorTextColor(DoorSession.DefaultFore);
  EXPECT_TRUE(paged == BothSides());
  EXPECT_NE(TestLine->out.find("wwww\r\n"), std::string::npos);
}

std::string Filtered(const std::string& file) {
  PagerFilterState st;
  std::string out;
  for (char c : file) out += PagerFilter(st, c).Str();
  return out;
}

// ANSI screens and music reach the caller as they are; terminal strings and
// requests for an answer never do, whole.
TEST(PagerFilter, PassesSequencesAndRemovesStringsAndRequests) {
  const std::string esc = "\x1b";
  struct Case {
    std::string file, sent;
  } cases[] = {
      {esc + "[1;33mHi" + esc + "[0m\a\t\f\x01\x7f", esc + "[1;33mHi" + esc + "[0m\a\t\f\x01\x7f"},
      {esc + "[MFT120O4CDE\x0eNext", esc + "[MFT120O4CDE\x0eNext"},  // music and its SO
      {"\x9b\xdb\xb0\xff", "\x9b\xdb\xb0\xff"},                      // code page 437
      {esc + "7" + esc + "(0" + esc + esc + "[2J", esc + "7" + esc + "(0" + esc + "[2J"},
      // The ESC a second one replaces never joins what follows.
      {esc + esc + "ZA", "A"},
      {esc + esc + "]0;t\a]1;x", "]1;x"},
      {esc + "\x7f\x1cZA",
       "\x1c"
       "A"},  // DEL is passed over as a terminal does
      // Terminal strings, through BEL, ESC \\ or the end of the line.
      {"A" + esc + "]0;title\aB", "AB"},
      {"A" + esc + "]52;c;cHduZWQ=" + esc + "\\B", "AB"},
      {"A" + esc + "Pq#0;2;0;0;0\r\nB", "A\r\nB"},
      {"A" + esc + "^pm" + esc + "_apc" + esc + "\\" + esc + "Xsos\nB", "A\nB"},
      {"A" + esc + "]0;t" + esc + "[1mB", "A" + esc + "[1mB"},  // ESC ends it, starts the next
      // Requests for an answer; other finals with the same parameters pass.
      {esc + "[6n" + esc + "[5n" + esc + "[?6n" + esc + "[c" + esc + "[>0c" + esc + "[18t" + esc +
           "[1x" + esc + "ZA",
       "A"},
      {esc + "[6m" + esc + "[2;5H", esc + "[6m" + esc + "[2;5H"},
      // A control inside is obeyed, the sequence still decided by its end.
      {esc + "[6\r\nn", "\r\n"},
      {"A" + esc + "\r]0;title\aB", "A\rB"},
      {esc + "[" + std::string(40, '1') + "mA", "A"},  // too long to hold
      {esc + "[12\x18" + "A",
       "\x18"
       "A"},                        // cancelled: never sent
      {"end" + esc + "[1", "end"},  // unfinished at the end of the file
  };
  for (const auto& c : cases) EXPECT_EQ(Filtered(c.file), c.sent) << Filtered(c.file);
}

TEST_F(Pager, TheCallerGetsTheFileThroughTheFilter) {
  WriteFile(dir + "/A.ANS", "\x1b[1;33mHi\x1b]0;OWNED\x07\x1b[6n\x1b[MFCDE\x0e\r\n");
  Type({{60000, "x"}});
  TestLine->out.clear();
  ViewTextFile(PString(dir + "/A.ANS"));
  const std::string& out = TestLine->out;
  std::string body = out.substr(0, out.find("[End of File]"));
  body = body.substr(0, body.rfind("\x1b["));  // the end's colour
  EXPECT_EQ(body, "\x1b[1;33mHi\x1b[MFCDE\x0e\r\n");
}

// Many buffer fills' worth, non-stop after the first page: sequences and
// strings split by a fill are kept or removed whole, and ^Z ends the file.
TEST_F(Pager, AFileLongerThanTheBufferThroughTheFilter) {
  std::string file, sent;
  for (int i = 1; i <= 3000; i++) {
    std::string n = std::to_string(i);
    file += "\x1b[1;3" + n.substr(n.size() - 1) + "mLine " + n + "\x1b]0;" + n + "\x07\r\n";
    if (i > 22) sent += "\x1b[1;3" + n.substr(n.size() - 1) + "mLine " + n + "\r\n";
  }
  WriteFile(dir + "/BIG.ANS", file + "\x1a\x1b[6nafter");
  Type({{5000, "n"}, {10000, "x"}});
  TestLine->out.clear();
  ViewTextFile(PString(dir + "/BIG.ANS"));
  const std::string& out = TestLine->out;
  size_t from = out.find(std::string(26, '\b'));
  ASSERT_NE(from, std::string::npos);
  std::string body = out.substr(from + 26, out.find("[End of File]") - from - 26);
  body = body.substr(0, body.rfind("\x1b["));  // the end's colour
  EXPECT_EQ(body, sent);
}

TEST_F(Pager, NameWithoutADotTriesTheModesExtensions) {
  ASSERT_EQ(DosChDir(PString(dir)), 0);
  WriteFile(dir + "/README", Lines(1, 30));
  WriteFile(dir + "/README.ANS", "\x1b[1;31mRED\r\n" + Lines(2, 30));
  WriteFile(dir + "/MENU.ASC", Lines(1, 30));
  WriteFile(dir + "/ONLY", Lines(1, 30));
  struct Case {
    uint8_t mode;
    const char* name;
    Keys keys;
    std::string shown;
  } cases[] = {
      {3, "README", {{5000, "x"}}, "RED\r\n" + Lines(2, 30) + "[End of File]"},
      {4, "README", {{5000, "x"}}, "RED\r\n" + Lines(2, 30) + "[End of File]"},
      {5, "README", {{5000, "x"}}, "RED\r\n" + Lines(2, 30) + "[End of File]"},
      {1,
       "README",
       {{5000, " "}, {10000, "x"}},
       Lines(1, 22) + Prompt + Lines(23, 30) + "[End of File]"},
      {2, "MENU", {{5000, "x"}}, Lines(1, 30) + "[End of File]"},
      {3,
       "ONLY",
       {{5000, " "}, {10000, "x"}},
       Lines(1, 22) + Prompt + Lines(23, 30) + "[End of File]"},
      {3, "NOTHERE", {}, "File NOTHERE missing - please inform sysop\r\n"},
  };
  for (const auto& c : cases) {
    DoorSession.GraphicsMode = c.mode;
    EXPECT_EQ(View(c.name, c.keys), c.shown) << int(c.mode) << " " << c.name;
  }
  // The local screen interprets the ANSI file's sequences.
  WriteFile(dir + "/LOGO.ANS", "\x1b[1;31mRED\x1b[0m\r\n");
  View("LOGO.ANS", {{5000, "x"}});
  EXPECT_EQ(ScreenRow(1), "RED");
  EXPECT_EQ(ScreenAttr(1, 1) & 0x0F, 12);
}

TEST_F(Pager, FilesThatCannotBeOpenedOrRead) {
  // The local screen is cleared first; the caller's is not touched.
  ConsoleWrite("old local text");
  DoorSession.LocalAnsi = true;
  TestLine->out.clear();
  ViewTextFile(PString(dir + "/GONE.TXT"));
  EXPECT_EQ(TestLine->out, "File " + dir + "/GONE.TXT missing - please inform sysop\r\n");
  EXPECT_TRUE(DoorSession.LocalAnsi);
  EXPECT_EQ(ScreenText().find("old local text"), std::string::npos);
  DoorSession.LocalAnsi = false;

  fs::create_directory(dir + "/DIR.TXT");
  EXPECT_EQ(View(dir + "/DIR.TXT", {}),
            "File " + dir + "/DIR.TXT missing - please inform sysop\r\n");

  // A file that opens but cannot be read: the page ends in order.
  std::string mem = "/proc/" + std::to_string(getpid()) + "/mem";
  std::string shown = View(mem, {{5000, "x"}});
  EXPECT_EQ(shown, "[End of File]");
  // Nothing stays open.
  uint16_t h = 0;
  ASSERT_EQ(DosOpen(PString(mem), 0x10, h), 0);
  DosClose(h);
}

}  // namespace

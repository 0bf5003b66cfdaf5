// The sysop's console on a terminal: glyphs, the renderer, the key decoder,
// plain lines for a pipe, and a real pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "fakes.h"
#include "host/cp437.h"
#include "host/pipeconsole.h"
#include "host/terminal.h"
#include "host/tty.h"
#include "pc/bios.h"
#include "pc/crt.h"

namespace {

// Decodes one UTF-8 character (for the round trip below).
uint32_t DecodeUtf8(const std::string& s) {
  // Goes through uint8_t because plain char may be signed; a lead byte such as 0xE2 would
  // otherwise turn negative and spoil the shifts.
  auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  if (b(0) < 0x80) return b(0);
  // The length picks the form: two bytes carry 5 + 6 bits, three carry 4 + 6 + 6. E2 94 80 gives
  // (2 << 12) | (14h << 6) | 0 = 2500h, the horizontal line. Four-byte characters are not handled,
  // so the input must stay below U+10000.
  if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

TEST(Cp437, GlyphsAsUtf8) {
  struct {
    uint8_t code;
    const char* utf8;
  } cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x0F, "☼"}, {0x1B, "←"}, {0x41, "A"}, {0x7F, "⌂"},
      {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"}, {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"},
      {0xDB, "█"}, {0xE1, "ß"}, {0xE6, "µ"}, {0xFB, "√"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  // The cast makes a failure print the code as a number; a uint8_t would be streamed as a raw
  // character.
  for (auto& c : cases) EXPECT_STREQ(Cp437ToUtf8(c.code), c.utf8) << int(c.code);
}

// Starts at 1 because code 0 is drawn as the same space as 20h, and that space maps back to 20h.
TEST(Cp437, EveryGlyphMapsBackToItsCode) {
  // Catches a wrong or doubled entry anywhere in the table.
  for (int i = 1; i < 256; i++)
    EXPECT_EQ(UnicodeToCp437(DecodeUtf8(Cp437ToUtf8(static_cast<uint8_t>(i)))), i) << i;
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);  // the euro sign is not in the code page
}

// ---------------------------------------------------------------------------

struct Cell {
  // Both count from 0, while the escape sequences the renderer sends count from 1.
  int col, row;
  // The attribute holds the foreground in its low four bits, the background in the next three and
  // blink in bit 7: 0x1E is yellow on blue, 0x8F is blinking white on black.
  uint8_t ch, attr;
};

// The cursor fields keep their defaults. The tests below count on those meaning a visible cursor
// in the top left corner.
ConsoleFrame BlankFrame() {
  ConsoleFrame f;
  for (int i = 0; i < ScreenColumns * ScreenRowsMax; i++) {
    f.cells[i * 2] = ' ';
    f.cells[i * 2 + 1] = 0x07;
  }
  return f;
}

// Cells are pairs of character and attribute, row after row: column 79 of row 24 lands at (24 * 80
// + 79) * 2 = 3998. The position is not checked and must lie inside the frame.
void Put(ConsoleFrame& f, const Cell& c) {
  f.cells[(c.row * ScreenColumns + c.col) * 2] = c.ch;
  f.cells[(c.row * ScreenColumns + c.col) * 2 + 1] = c.attr;
}

// A terminal that shows a blank grey-on-black screen, cursor home.
PaintState PaintedBlank() {
  PaintState st;
  std::string out;
  // The text of this first paint is thrown away; what matters is that st now remembers the blank
  // cells, the colours and the cursor, so a later RenderFrame has just the differences to send.
  RenderFrame(st, BlankFrame(), out);
  return st;
}

// A fresh PaintState knows nothing about the terminal, so the paint has to reset the colours, go
// home and clear before it draws. The 25 rows are joined by 24 line ends, and the cursor is shown
// again once the last cell is drawn.
TEST(Renderer, FirstPaintDrawsEveryCell) {
  PaintState st;
  std::string out;
  ConsoleFrame f = BlankFrame();
  Put(f, {79, 24, 'Z', 0x1F});
  RenderFrame(st, f, out);
  const std::string head = "\x1b[0m\x1b[H\x1b[2J\x1b[0;37;40m";
  ASSERT_EQ(out.compare(0, head.size(), head), 0);
  size_t rows = 0;
  for (size_t p = 0; (p = out.find("\r\n", p)) != std::string::npos; p += 2) rows++;
  EXPECT_EQ(rows, 24u);
  EXPECT_TRUE(out.ends_with("\x1b[97;44mZ\x1b[H\x1b[?25h"));
  // Nothing changed: nothing to send.
  std::string again;
  RenderFrame(st, f, again);
  EXPECT_EQ(again, "");
}

// Compares exact bytes, so these cases also pin down which of several equivalent sequences the
// renderer picks. A change that draws the same picture with other moves fails here and needs new
// expected strings.
TEST(Renderer, SendsOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    int curCol, curRow;
    bool shown;
    // After 'A' in column 10 the cursor stands in column 11. A 'B' in column 12 is reached by
    // rewriting the one blank, shorter than a move; a 'B' in column 20 takes a move of 20 - 11 =
    // 9. A gap whose colours differ from the current ones is jumped over, since rewriting it would
    // need a colour change. The way back works alike: from column 21 to 15 is 6 to the left, and
    // column 0 needs just a CR.
    const char* expected;
  } cases[] = {
      {"one cell, new colours", {{10, 5, 'A', 0x1E}}, 0, 0, true, "\x1b[6;11H\x1b[93;44mA\x1b[H"},
      {"same colours, no SGR", {{10, 5, 'A', 0x07}}, 0, 0, true, "\x1b[6;11HA\x1b[H"},
      {"short gap rewritten",
       {{10, 5, 'A', 0x07}, {12, 5, 'B', 0x07}},
       0,
       0,
       true,
       "\x1b[6;11HA B\x1b[H"},
      {"long gap skipped",
       {{10, 5, 'A', 0x07}, {20, 5, 'B', 0x07}},
       0,
       0,
       true,
       "\x1b[6;11HA\x1b[9CB\x1b[H"},
      {"gap in another colour skipped",
       {{10, 5, 'A', 0x0E}, {12, 5, 'B', 0x07}},
       0,
       0,
       true,
       "\x1b[6;11H\x1b[93mA\x1b[C\x1b[37mB\x1b[H"},
      {"blink and back",
       {{0, 1, 'X', 0x8F}, {1, 1, 'Y', 0x07}},
       0,
       0,
       true,
       "\r\n\x1b[97;5mX\x1b[37;25mY\x1b[H"},
      {"dark grey and brown",
       {{3, 0, 'a', 0x08}, {4, 0, 'b', 0x06}},
       0,
       0,
       true,
       "   \x1b[90ma\x1b[33mb\r"},
      {"blank in a new foreground needs no SGR",
       {{5, 2, ' ', 0x0E}},
       0,
       0,
       true,
       "\x1b[3;6H \x1b[H"},
      {"box glyph", {{0, 0, 0xC9, 0x07}, {1, 0, 0xCD, 0x07}}, 0, 0, true, "╔═\r"},
      {"last column, then the next row",
       {{79, 2, 'X', 0x07}, {0, 3, 'Y', 0x07}},
       0,
       0,
       true,
       "\x1b[3;80HX\r\nY\x1b[H"},
      {"cursor only", {}, 5, 3, true, "\x1b[4;6H"},
      {"cursor back on the same row", {{20, 4, 'Q', 0x07}}, 15, 4, true, "\x1b[5;21HQ\x1b[6D"},
      {"cursor to the start of its row", {{20, 4, 'Q', 0x07}}, 0, 4, true, "\x1b[5;21HQ\r"},
      {"cursor hidden", {{2, 0, 'H', 0x07}}, 9, 9, false, "\x1b[?25l  H"},
  };
  for (auto& c : cases) {
    // A new state for each case, because RenderFrame updates it and one case's cells and colours
    // would otherwise leak into the next.
    PaintState st = PaintedBlank();
    ConsoleFrame f = BlankFrame();
    for (auto& cell : c.cells) Put(f, cell);
    f.cursorCol = static_cast<uint8_t>(c.curCol);
    f.cursorRow = static_cast<uint8_t>(c.curRow);
    f.cursorShown = c.shown;
    std::string out;
    RenderFrame(st, f, out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(Renderer, SmallTerminalPaintsWhatFits) {
  PaintState st = PaintedBlank();
  // Shrunk after the first paint, so the state already holds 25 painted rows. Cursor row 20 is
  // then held at index 9, which is sent as row 10, and column 4 as column 5.
  st.rows = 10;
  ConsoleFrame f = BlankFrame();
  Put(f, {0, 12, 'X', 0x07});  // below the terminal: not drawn
  f.cursorCol = 4;
  f.cursorRow = 20;  // kept on the last row there is
  std::string out;
  RenderFrame(st, f, out);
  EXPECT_EQ(out, "\x1b[10;5H");
}

TEST(Renderer, LastUsedRow) {
  ConsoleFrame f = BlankFrame();
  // An empty frame gives -1, because 0 already means that the top row is in use.
  EXPECT_EQ(LastUsedRow(f), -1);
  Put(f, {30, 7, 'x', 0x07});
  EXPECT_EQ(LastUsedRow(f), 7);
  Put(f, {0, 20, ' ', 0x17});  // a blue blank shows
  EXPECT_EQ(LastUsedRow(f), 20);
}

// ---------------------------------------------------------------------------

std::vector<PcKey> Decode(const std::string& bytes) {
  KeyDecoder d;
  std::vector<PcKey> keys;
  d.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 1000, keys);
  // Without this tick a trailing ESC would stay held, as it might still begin a sequence, and the
  // case for the lone Esc key would yield nothing.
  d.Tick(1000 + KeyDecoder::EscTimeoutMs, keys);
  return keys;
}

TEST(KeyDecoder, BytesToPcKeys) {
  struct Case {
    const char* bytes;
    // Each key is a character and a scan code; the character is 0 for keys that have none. In a
    // sequence the number after the semicolon is 1 plus Shift 1, Alt 2, Ctrl 4, so "1;5D" is
    // Ctrl+Left, scan code 115. ESC before a letter or digit means Alt, whatever the letter's
    // case, but ESC before '.' gives two separate keys. Characters beyond ASCII carry scan code 0.
    std::vector<PcKey> keys;
  } cases[] = {
      {"a", {{'a', 30}}},
      {"Z", {{'Z', 44}}},
      {"7", {{'7', 8}}},
      {" ", {{' ', 57}}},
      {"\r", {{13, 28}}},
      {"\n", {{13, 28}}},
      {"\x7f", {{8, 14}}},
      {"\x08", {{8, 14}}},
      {"\t", {{9, 15}}},
      {"\x03", {{3, 46}}},
      {"\x1b[A", {{0, 72}}},
      {"\x1b[B", {{0, 80}}},
      {"\x1b[D", {{0, 75}}},
      {"\x1b[C", {{0, 77}}},
      {"\x1bOA", {{0, 72}}},
      {"\x1bOD", {{0, 75}}},
      {"\x1b[H", {{0, 71}}},
      {"\x1b[F", {{0, 79}}},
      {"\x1bOH", {{0, 71}}},
      {"\x1b[1~", {{0, 71}}},
      {"\x1b[4~", {{0, 79}}},
      {"\x1b[2~", {{0, 82}}},
      {"\x1b[3~", {{0, 83}}},
      {"\x1b[5~", {{0, 73}}},
      {"\x1b[6~", {{0, 81}}},
      {"\x1bOP", {{0, 59}}},
      {"\x1bOS", {{0, 62}}},
      {"\x1b[11~", {{0, 59}}},
      {"\x1b[[A", {{0, 59}}},
      {"\x1b[[E", {{0, 63}}},
      {"\x1b[15~", {{0, 63}}},
      {"\x1b[17~", {{0, 64}}},
      {"\x1b[21~", {{0, 68}}},
      {"\x1b[23~", {{0, 133}}},
      {"\x1b[24~", {{0, 134}}},
      {"\x1b[1;5D", {{0, 115}}},
      {"\x1b[5;5~", {{0, 132}}},
      {"\x1b[1;3A", {{0, 152}}},
      {"\x1b[1;2P", {{0, 84}}},
      {"\x1bO5P", {{0, 94}}},
      {"\x1b[Z", {{0, 15}}},
      {"\x1bOM", {{13, 28}}},
      {"\x1bOq", {{'1', 2}}},
      {"\x1bh", {{0, 35}}},
      {"\x1bH", {{0, 35}}},
      {"\x1bq", {{0, 16}}},
      {"\x1bp", {{0, 25}}},
      {"\x1b"
       "a",
       {{0, 30}}},
      {"\x1bl", {{0, 38}}},
      {"\x1bz", {{0, 44}}},
      {"\x1bm", {{0, 50}}},
      {"\x1b"
       "1",
       {{0, 120}}},
      {"\x1b"
       "9",
       {{0, 128}}},
      {"\x1b"
       "0",
       {{0, 129}}},
      {"\x1b", {{27, 1}}},
      {"\x1b\x1b[A", {{27, 1}, {0, 72}}},
      {"\x1b.", {{27, 1}, {'.', 52}}},
      {"ab\x1b[Ac", {{'a', 30}, {'b', 48}, {0, 72}, {'c', 46}}},
      {"\x1b[?1;2cx", {{'x', 45}}},  // a terminal's answer is swallowed
      {"\x1b[200~", {}},             // unknown sequences too
      {"é", {{0x82, 0}}},
      {"─╬", {{0xC4, 0}, {0xCE, 0}}},
      {"€", {}},              // not in the code page
      {"\xff", {{0xFF, 0}}},  // not UTF-8: taken as it is
      {"\xc3"
       "A",
       {{0xC3, 0}, {'A', 30}}},
  };
  for (auto& c : cases)
    EXPECT_EQ(Decode(c.bytes), c.keys) << "bytes: " << testing::PrintToString(std::string(c.bytes));
}

TEST(KeyDecoder, LongNumbersInASequenceStopAtABound) {
  // Runs of digits that overflow an int; the key after them still comes through.
  for (const char* bytes : {"\x1b[99999999999~x", "\x1b[1;99999999999Ax", "\x1bO99999999999Px",
                            "\x1b[99999999999;99999999999~x"}) {
    std::vector<PcKey> keys = Decode(bytes);
    ASSERT_FALSE(keys.empty()) << bytes;
    // Looks at the last key alone, so the test leaves open whether the overlong sequence itself
    // yields a key.
    EXPECT_EQ(keys.back(), (PcKey{'x', 45})) << testing::PrintToString(std::string(bytes));
  }
}

TEST(KeyDecoder, LoneEscAfterAPause) {
  KeyDecoder d;
  std::vector<PcKey> keys;
  const uint8_t esc = 27;
  d.Feed(&esc, 1, 100, keys);
  // One millisecond short of the limit the ESC is still held, and at the limit exactly it becomes
  // a key. Holding() tells the caller that another Tick is needed even if no more bytes come.
  d.Tick(100 + KeyDecoder::EscTimeoutMs - 1, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.Holding());
  d.Tick(100 + KeyDecoder::EscTimeoutMs, keys);
  EXPECT_EQ(keys, (std::vector<PcKey>{{27, 1}}));
  EXPECT_FALSE(d.Holding());
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
  // The time is passed in rather than read from a clock, so pauses are tested without sleeping.
  auto feed = [](KeyDecoder& d, const char* s, uint64_t t, std::vector<PcKey>& k) {
    d.Feed(reinterpret_cast<const uint8_t*>(s), std::strlen(s), t, k);
  };
  {
    KeyDecoder d;
    std::vector<PcKey> k;
    feed(d, "\x1b", 0, k);
    feed(d, "[", 5, k);
    feed(d, "5~", 10, k);
    EXPECT_EQ(k, (std::vector<PcKey>{{0, 73}}));
  }
  {
    // ESC, then a letter long after: the Esc key and the letter, not Alt.
    KeyDecoder d;
    std::vector<PcKey> k;
    feed(d, "\x1b", 0, k);
    // No Tick comes between the two, so Feed itself has to notice that the held ESC has expired
    // before it takes the new byte.
    feed(d, "h", 200, k);
    EXPECT_EQ(k, (std::vector<PcKey>{{27, 1}, {'h', 35}}));
  }
  {
    // A sequence cut short is dropped, what follows is a key again.
    KeyDecoder d;
    std::vector<PcKey> k;
    feed(d, "\x1b[1;", 0, k);
    d.Tick(100, k);
    feed(d, "A", 110, k);
    EXPECT_EQ(k, (std::vector<PcKey>{{'A', 30}}));
  }
  {
    KeyDecoder d;
    std::vector<PcKey> k;
    feed(d, "\x1bO", 0, k);
    // ESC O opens a function key sequence but is also what Alt+O sends; the pause alone decides
    // between them.
    d.Tick(100, k);
    EXPECT_EQ(k, (std::vector<PcKey>{{0, 24}}));  // Alt+O
  }
  {
    KeyDecoder d;
    std::vector<PcKey> k;
    feed(d, "\xe2\x94", 0, k);
    EXPECT_TRUE(k.empty());
    feed(d, "\x80", 3, k);
    EXPECT_EQ(k, (std::vector<PcKey>{{0xC4, 0}}));
  }
}

// ---------------------------------------------------------------------------

std::string Drain(int fd) {
  // Collects until nothing has come for 50 ms. The poll is needed because the writing end is
  // mostly still open, where a bare read would block for good once the data is used up. An empty
  // result therefore means 50 ms of silence or a closed far end.
  std::string s;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

// Only the door's own messages, as UTF-8 lines: nothing the caller is also
// sent, no status line, no empty lines, half a message waits for its end.
TEST(PipeConsole, WritesTheDoorsMessagesAsLines) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    PipeConsole c(p[1], -1);
    auto text = [&](const std::string& s, bool callersText = false) {
      for (char ch : s) c.Text(static_cast<uint8_t>(ch), callersText);
    };
    auto mirrored = [&](const std::string& s) { text(s, true); };
    mirrored("Listing for the caller\r\n");
    // Bells are dropped, and the caller's text in between does not break the message: this half
    // joins "Drop file missing" into one line.
    text("\a\aERROR: ");
    mirrored("12:34   ");  // the status line drawn in between
    // The second line holds nothing but bells, so it counts as empty and is not written.
    text("Drop file missing\r\n\a\a\r\n");
    // The backspace takes back the 'x' before the line goes out, leaving "World".
    text("Worlx\bd \xC9\xCD\xBB\n");
    c.Present(true);
    text("Carrier ");
    c.Present(true);
    EXPECT_EQ(Drain(p[0]), "ERROR: Drop file missing\nWorld ╔═╗\n");
    text("Dropped");
    // Clearing the screen ends the pending line, so "Carrier Dropped" does not run into "tail".
    // Shutdown does the same for "tail", which never got a line end.
    c.ClearedScreen();
    text("tail");
    c.Shutdown();
    EXPECT_EQ(Drain(p[0]), "Carrier Dropped\ntail\n");
    c.Shutdown();  // a second end adds nothing
    EXPECT_EQ(Drain(p[0]), "");
  }
  close(p[0]);
  close(p[1]);
}

// ---------------------------------------------------------------------------

class PtyConsole : public testing::Test {
 protected:
  void SetUp() override {
    ResetTestPc();
    // Larger than the 80x25 picture, so a console opened on it paints normally; the test of the
    // small terminal sets its own size.
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  }
  void TearDown() override {
    close(master);
    close(slave);
  }
  bool SlaveCanonical() {
    termios t{};
    // The mode belongs to the terminal, not to the descriptor, so this also sees what a forked
    // child changed on it, even after the child has ended.
    tcgetattr(slave, &t);
    return t.c_lflag & ICANON;
  }
  int master = -1, slave = -1;
};

TEST_F(PtyConsole, PaintsReadsKeysAndRestores) {
  ASSERT_TRUE(SlaveCanonical());
  TerminalConsole con(slave, slave, false);
  EXPECT_FALSE(SlaveCanonical());
  EXPECT_EQ(con.PollFd(), slave);

  uint8_t* s = TextScreen();
  s[0] = 'Z';
  s[1] = 0x4F;
  BiosSetCursor(1, 0);
  con.Present(true);
  // A change within the paint interval waits; a forced paint sends it.
  s[2] = 'Y';
  con.Present(false);
  std::string painted = Drain(master);
  EXPECT_NE(painted.find("\x1b[0;97;41mZ"), std::string::npos);
  EXPECT_EQ(painted.find('Y'), std::string::npos);
  con.Present(true);
  EXPECT_NE(Drain(master).find('Y'), std::string::npos);

  ASSERT_EQ(write(master, "\x1b[6~x\x1bh", 7), 7);
  // Gives the bytes up to 200 * 2 ms to pass through the terminal. The extra look after the loop
  // picks up keys that a split read left behind.
  for (int i = 0; i < 200 && KeyboardHasKey() == false; i++) {
    usleep(2000);
    con.PollKeys();
  }
  usleep(2000);
  con.PollKeys();
  // A taken key has its scan code in the high byte and its character in the low one: Page Down is
  // 81 with character 0.
  EXPECT_EQ(KeyboardTake(), 81 << 8);
  EXPECT_EQ(KeyboardTake(), (45 << 8) | 'x');
  EXPECT_EQ(KeyboardTake(), 35 << 8);

  con.Shutdown();
  EXPECT_TRUE(SlaveCanonical());
  std::string tail = Drain(master);
  EXPECT_TRUE(tail.ends_with("\x1b[0m\x1b[H\r\n\x1b[?25h")) << testing::PrintToString(tail);
}

// A key that comes while the door waits is taken when the wait ends, even
// in the millisecond of the look before it, which found nothing.
TEST_F(PtyConsole, AKeyEndsTheWaitAndIsTakenAtOnce) {
  TerminalConsole con(slave, slave, false);
  SetHost(nullptr, &con);
  con.PollKeys();
  ASSERT_EQ(write(master, "k", 1), 1);
  pollfd p = {slave, POLLIN, 0};
  // Waits until the byte can be read on the slave side, so HostIdle starts with the key already
  // there.
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  HostIdle(1000);
  ASSERT_TRUE(KeyboardHasKey());
  EXPECT_EQ(KeyboardTake() & 0xFF, 'k');
  // The host must let go of con before it leaves scope, or later console calls would reach a
  // destroyed object.
  SetHost(nullptr, TestConsole);
}

// The pager's loop: a character written, a look for a key, and so on
// without a pause. The sysop's key is still heard and the terminal still
// painted while the text runs.
TEST_F(PtyConsole, ADoorThatWritesIsPaintedAndHearsKeys) {
  TerminalConsole con(slave, slave, false);
  SetHost(nullptr, &con);
  con.Present(true);
  Drain(master);
  ASSERT_EQ(write(master, "q", 1), 1);
  using Clock = std::chrono::steady_clock;
  bool heard = false;
  for (auto end = Clock::now() + std::chrono::seconds(5); !heard && Clock::now() < end;) {
    // The loop calls neither PollKeys nor Present, so the looking and painting have to happen
    // inside these ordinary console calls.
    ConsoleWriteChar('w');
    heard = KeyboardHasKey();
  }
  EXPECT_TRUE(heard);
  EXPECT_EQ(KeyboardTake() & 0xFF, 'q');
  for (auto end = Clock::now() + std::chrono::milliseconds(100); Clock::now() < end;)
    ConsoleWriteChar('w');
  EXPECT_NE(Drain(master).find('w'), std::string::npos);
  SetHost(nullptr, TestConsole);
}

TEST_F(PtyConsole, TooSmallATerminalGetsANoticeNotACutPicture) {
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
  TerminalConsole con(slave, slave, false);
  TextScreen()[0] = 'Q';
  con.Present(true);
  std::string shown = Drain(master);
  EXPECT_NE(shown.find("needs a terminal of 80x25; this one is 80x24"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('Q'), std::string::npos);
  // Made large enough, it gets the whole picture.
  ws.ws_row = 25;
  ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
  // The slave is not this process's controlling terminal, so the size change sends it no signal;
  // raising one by hand stands in for it.
  raise(SIGWINCH);
  con.Present(true);
  EXPECT_NE(Drain(master).find('Q'), std::string::npos);
  con.Shutdown();
}

TEST_F(PtyConsole, FatalSignalRestoresTheTerminal) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto* con = new TerminalConsole(slave, slave, false);
    con->Present(true);
    // The process must still die of the signal after the terminal is restored. If it survived, the
    // _exit below would report a normal end and WIFSIGNALED would fail.
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(SlaveCanonical());
  std::string tail = Drain(master);
  EXPECT_TRUE(tail.ends_with("\x1b[0m\x1b[?25h\x1b[25;1H\r\n")) << testing::PrintToString(tail);
}

TEST_F(PtyConsole, StopAndContinueLeaveAndReenterRawMode) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setpgid(0, 0);  // a group of its own with a parent outside: stops are not discarded
    TerminalConsole con(slave, slave, false);
    raise(SIGTSTP);
    // Continued: raw again, and a full repaint is due.
    termios t{};
    tcgetattr(slave, &t);
    // 1 means the terminal is still in its normal mode, 2 that it is raw but no repaint was asked
    // for, 0 that both are right. TtyTakeRepaint is asked in the raw case alone.
    _exit((t.c_lflag & ICANON) ? 1 : TtyTakeRepaint() ? 0 : 2);
  }
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops; without it the call would wait for an end
  // that cannot come before the SIGCONT below.
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(SlaveCanonical());
  kill(pid, SIGCONT);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

// The caller's text shows on the terminal and stays out of the copy of the
// door's messages, however long it runs; the messages reach both.
TEST_F(PtyConsole, TheCallersTextStaysOutOfTheMessagesCopy) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    TerminalConsole con(slave, slave, false);
    con.CopyMessagesTo(p[1]);
    SetHost(nullptr, &con);
    // While this count is above zero, written text is the caller's; it has to drop back before the
    // door's own message is written.
    ConsoleMirroring++;
    for (int line = 0; line < 40; line++) {
      // 300 characters fill three rows of 80 and 60 columns of a fourth. The last line uses 'a' +
      // 39 % 26 = 'n'; after the message's own line end scrolls the screen, it covers rows 20 to
      // 23, so row 22 is full of 'n' and the message stands in row 24.
      for (int i = 0; i < 300; i++) ConsoleWriteChar(static_cast<uint8_t>('a' + line % 26));
      ConsoleWriteChar('\r');
      ConsoleWriteChar('\n');
    }
    ConsoleMirroring--;
    ConsoleWriteLn("Carrier lost");
    EXPECT_EQ(ScreenRow(22), std::string(80, 'n'));
    EXPECT_EQ(ScreenRow(24), "Carrier lost");
    con.Shutdown();
    SetHost(nullptr, TestConsole);
  }
  // With the writing end closed, Drain meets the end of the file right after the message.
  close(p[1]);
  EXPECT_EQ(Drain(p[0]), "Carrier lost\n");
  close(p[0]);
}

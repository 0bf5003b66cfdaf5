// The buffered text-file layer over its default DOS device and over a
// device a test supplies.
#include "pc/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "fixtures.h"
#include "pc/dos.h"

namespace {

// These tests write files byte by byte, read them back through the text layer and compare lines,
// characters and DOS error codes. They concentrate on line ends, the Ctrl-Z end mark and the 4 KB
// read boundary, where a wrong buffer step would lose or double data. A second group replaces the
// DOS device with recording functions to see when the layer empties its buffer, flushes and
// closes. Each record goes through assign, open, use and close in that order, and calls outside it
// must return an error code.
class TextFiles : public TempDirTest {
 protected:
  std::vector<std::string> Lines(const std::string& bytes) {
    WriteFile(H("t.txt"), bytes);
    TextRec t;
    AssignText(t, P("t.txt"));
    EXPECT_EQ(ResetText(t), 0);
    std::vector<std::string> out;
    PString line;
    // The guard ends the loop after 1000 lines, so an end of file that is never reported fails the
    // test instead of hanging it.
    for (int guard = 0; !EofText(t) && guard < 1000; guard++) {
      EXPECT_EQ(ReadLnText(t, line), 0);
      out.push_back(line.Str());
    }
    EXPECT_EQ(CloseText(t), 0);
    return out;
  }
};

using V = std::vector<std::string>;

TEST_F(TextFiles, LineEndsAndEndOfFile) {
  // CR, LF and CR LF each end one line, so "a\n\r\nb" holds an empty line between its two ends.
  // The last case passes its length, 7, because the string contains a zero byte.
  struct Case {
    std::string bytes;
    V want;
  } cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"kept\r\n\x1A"
       "after the end\r\n",
       {"kept"}},
      {"half\x1A"
       "rest",
       {"half"}},
      {"\x1A", {}},
      {"", {}},
      {std::string("n\0l\r\n\xFF\x80", 7), {std::string("n\0l", 3), "\xFF\x80"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Lines(c.bytes), c.want) << c.bytes;
}

TEST_F(TextFiles, LongLinesAreCutAndTheirRestSkipped) {
  // A CR LF straddling the boundary of a read (4 KB) is one line end.
  std::string shortLine(127, 's');
  // The 4095 x's put the CR in the last byte of the first 4096-byte read and the LF in the first
  // byte of the second. Only 255 characters fit the string; the other 3840 are skipped and must
  // not turn up as further lines.
  std::string text = std::string(4095, 'x') + "\r\n" + "next\r\n" + shortLine + "\r\n" + "last";
  V got = Lines(text);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], std::string(255, 'x'));
  EXPECT_EQ(got[1], "next");
  EXPECT_EQ(got[2], shortLine);
  EXPECT_EQ(got[3], "last");
}

TEST_F(TextFiles, ReadCharAndReadsPastTheEnd) {
  WriteFile(H("c.txt"), "ab\r\n");
  TextRec t;
  AssignText(t, P("c.txt"));
  ASSERT_EQ(ResetText(t), 0);
  std::string got;
  char ch;
  while (!EofText(t)) {
    EXPECT_EQ(ReadCharText(t, ch), 0);
    got += ch;
  }
  EXPECT_EQ(got, "ab\r\n");
  // Reading past the end is not an error: a character read gives Ctrl-Z and a line read gives an
  // empty string, replacing the old contents.
  EXPECT_EQ(ReadCharText(t, ch), 0);
  EXPECT_EQ(ch, '\x1A');
  PString line("junk");
  EXPECT_EQ(ReadLnText(t, line), 0);
  EXPECT_EQ(line, "");
  EXPECT_EQ(CloseText(t), 0);
  // Closing a file that is already closed returns 103, file not open.
  EXPECT_EQ(CloseText(t), 103);
}

TEST_F(TextFiles, CharactersStopAtTheCtrlZWhereverAReadPutsIt) {
  // Before, on and after the end of the first 4 KB read, and in the second.
  for (size_t before : {0u, 10u, 4095u, 4096u, 4097u, 9000u}) {
    WriteFile(H("z.txt"), std::string(before, 'x') + "\x1A" + "after");
    TextRec t;
    AssignText(t, P("z.txt"));
    ASSERT_EQ(ResetText(t), 0);
    size_t got = 0;
    char ch;
    // The bound on got stops the loop one character too far, enough to fail the count when the
    // Ctrl-Z is missed.
    while (!EofText(t) && got <= before) {
      ASSERT_EQ(ReadCharText(t, ch), 0);
      EXPECT_EQ(ch, 'x') << before;
      got++;
    }
    EXPECT_EQ(got, before);
    EXPECT_EQ(ReadCharText(t, ch), 0);
    EXPECT_EQ(ch, '\x1A');
    EXPECT_TRUE(EofText(t));
    EXPECT_EQ(CloseText(t), 0);
    // Closed, nothing is taken for text any more.
    EXPECT_EQ(ReadCharText(t, ch), 103) << before;
  }
}

TEST_F(TextFiles, WritingRewritingAndAppending) {
  TextRec t;
  AssignText(t, P("out.txt"));
  ASSERT_EQ(RewriteText(t), 0);
  std::string big(300, 'b');
  EXPECT_EQ(WriteText(t, PString("head ")), 0);
  EXPECT_EQ(WriteLnText(t, PString("line")), 0);
  EXPECT_EQ(WriteLnText(t, PString(std::string(255, 'b'))), 0);
  PString line;
  // A file opened for writing refuses reads with 104, not open for input.
  EXPECT_EQ(ReadLnText(t, line), 104);
  EXPECT_EQ(CloseText(t), 0);  // writes out the partly filled buffer
  std::string want = "head line\r\n" + std::string(255, 'b') + "\r\n";
  EXPECT_EQ(ReadFile(H("out.txt")), want);

  // Append goes on after a trailing ^Z and creates a missing file.
  WriteFile(H("z.txt"), "old\r\n\x1A");
  AssignText(t, P("z.txt"));
  ASSERT_EQ(AppendText(t), 0);
  // Append is only a way of opening; once open, the record is in plain output mode.
  EXPECT_EQ(t.mode, TextMode::Output);
  EXPECT_EQ(WriteLnText(t, PString("new")), 0);
  EXPECT_EQ(CloseText(t), 0);
  EXPECT_EQ(ReadFile(H("z.txt")), "old\r\nnew\r\n");
  AssignText(t, P("fresh.txt"));
  ASSERT_EQ(AppendText(t), 0);
  EXPECT_EQ(WriteText(t, PString("x")), 0);
  EXPECT_EQ(CloseText(t), 0);
  EXPECT_EQ(ReadFile(H("fresh.txt")), "x");

  AssignText(t, P("missing.txt"));
  // Error 2 is a missing file and leaves the record closed, so the write that follows returns 103.
  // A missing directory gives 3 instead.
  EXPECT_EQ(ResetText(t), 2);
  EXPECT_EQ(t.mode, TextMode::Closed);
  EXPECT_EQ(WriteText(t, PString("x")), 103);
  AssignText(t, P("no/such/dir.txt"));
  EXPECT_EQ(RewriteText(t), 3);
}

// A device that records what the layer asks of it.
struct Recorder {
  std::vector<std::string> blocks;
  int flushes = 0, closes = 0;
};
// The device functions receive only the text record, so they reach the running test's recorder
// through this pointer.
Recorder* rec = nullptr;

uint16_t RecWrite(TextRec& t) {
  rec->blocks.emplace_back(t.buffer, t.bufPos);
  // The device marks the buffer as emptied; without this the same bytes would be handed over
  // again.
  t.bufPos = 0;
  return 0;
}
uint16_t RecFlush(TextRec&) {
  rec->flushes++;
  return 0;
}
uint16_t RecClose(TextRec&) {
  rec->closes++;
  return 0;
}
// Opening installs the other three functions and turns Append into Output, the mode the layer
// writes in.
uint16_t RecOpen(TextRec& t) {
  if (t.mode == TextMode::Append) t.mode = TextMode::Output;
  t.inOutFunc = RecWrite;
  t.flushFunc = RecFlush;
  t.closeFunc = RecClose;
  return 0;
}

TEST_F(TextFiles, DeviceIsEmptiedWhenFullAndFlushedAfterEachCall) {
  Recorder r;
  rec = &r;
  TextRec t;
  AssignText(t, PString("DEV"));
  // The open function is replaced after the assignment and before the open, so that RewriteText
  // calls the recorder.
  t.openFunc = RecOpen;
  ASSERT_EQ(RewriteText(t), 0);
  EXPECT_EQ(WriteText(t, PString(std::string(200, 'a'))), 0);
  ASSERT_EQ(r.blocks.size(), 1u);
  // Of 200 characters, 128 fill the buffer and go out at once while 72 stay. The next call adds
  // "z" and a line end, and closing sends these 75 bytes as the second block.
  EXPECT_EQ(r.blocks[0], std::string(128, 'a'));
  EXPECT_EQ(r.flushes, 1);
  EXPECT_EQ(WriteLnText(t, PString("z")), 0);
  EXPECT_EQ(r.flushes, 2);
  EXPECT_EQ(CloseText(t), 0);
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[1], std::string(72, 'a') + "z\r\n");
  EXPECT_EQ(r.closes, 1);
  rec = nullptr;
}

TEST_F(TextFiles, ReadersDoNotBlockOneAnother) {
  WriteFile(H("shared.txt"), "x\r\n");
  uint16_t h = 0;
  // Mode 20h reads and denies writing to others, so a second reader gets in, but an append needs
  // write access and fails with 32, a sharing violation.
  ASSERT_EQ(DosOpen(P("shared.txt"), 0x20, h), 0);  // a reader that denies writing
  TextRec t;
  AssignText(t, P("shared.txt"));
  EXPECT_EQ(ResetText(t), 0);
  EXPECT_EQ(CloseText(t), 0);
  EXPECT_EQ(AppendText(t), 32);
  DosClose(h);
}

}  // namespace

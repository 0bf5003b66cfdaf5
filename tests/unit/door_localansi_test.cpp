// The local ANSI interpreter: ANSI text on the sysop's screen as a terminal
// would show it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/localansi.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/bios.h"
#include "pc/crt.h"

namespace {

// The door's local window, rows 1 to 24, grey on black.
void FreshScreen() {
  ResetTestPc();
  LocalAnsiReset();
  Window(1, 1, 80, 24);
}

void Write(const std::string& s) { LocalAnsiWrite(PString(s)); }

// Column and row (1-based) of the first c on the screen; 0, 0 when absent.
std::pair<int, int> Find(char c) {
  for (int row = 1; row <= 25; row++) {
    size_t col = ScreenRow(row).find(c);
    if (col != std::string::npos) return {static_cast<int>(col) + 1, row};
  }
  return {0, 0};
}

}  // namespace

TEST(LocalAnsi, CursorCommandsStayOnTheScreen) {
  struct Case {
    const char* text;
    int col, row;  // where the '*' written after it lands
  } cases[] = {
      {"\x1b[12;40H", 40, 12},
      {"\x1b[12;40f", 40, 12},
      {"\x1b[H", 1, 1},
      {"\x1b[5H", 1, 5},
      {"\x1b[;5H", 5, 1},
      {"\x1b[10;79H\x1b[3C", 79, 10},  // would leave the screen: not made
      {"\x1b[10;78H\x1b[2C", 80, 10},
      {"\x1b[10;5H\x1b[C", 6, 10},  // no number moves one
      {"\x1b[3;5H\x1b[2A", 5, 1},
      {"\x1b[3;5H\x1b[3A", 5, 3},
      {"\x1b[20;1H\x1b[4B", 1, 24},
      {"\x1b[5;3H\x1b[D", 2, 5},
      {"\x1b[5;3H\x1b[3D", 3, 5},
      {"\x1b[5;10H\x1b[s\x1b[1;1HAB\x1b[u", 10, 5},
      {"\x1b[123;40H", 1, 12},  // two digits at most: "3" is the separator
      {"\t", 8, 1},             // seven spaces from column 1
      {"\x1b[1;8H\t", 16, 1},
      {"ab\x1b[12\rcd", 5, 1},      // CR abandons the sequence and is not written
      {"\x1b[12;\x1b[3;3H", 3, 3},  // a new ESC drops the unfinished one
      {"abc\x0c", 1, 1},            // form feed clears and homes
      {"abc\x1b[2J", 1, 1},
  };
  for (const Case& c : cases) {
    FreshScreen();
    Write(std::string(c.text) + "*");
    EXPECT_EQ(Find('*'), std::make_pair(c.col, c.row)) << testing::PrintToString(c.text);
  }
}

TEST(LocalAnsi, WhatIsWrittenAndWhatIsCleared) {
  struct Case {
    const char* text;
    const char* row1;
  } cases[] = {
      {"ABCDEF\x1b[1;3H\x1b[K", "AB"},
      {"ABCDEF\x1b[1;3H\x1b[5k", "AB"},  // any parameter: to the end of the line
      {"a\x1b"
       "xb",
       "a\x1b"
       "b"},  // ESC not followed by "[" shows its glyph
      {"abc\x0c"
       "d",
       "d"},
      {"ab\x1b[2Jc", "c"},
      {"\x1b[5\x0e", "[5\x0e"},  // 14 ends a sequence that is written out
      {"x\x1b[1;31zq", "x"},     // still collecting: no final character yet
  };
  for (const Case& c : cases) {
    FreshScreen();
    Write(c.text);
    EXPECT_EQ(ScreenRow(1), c.row1) << testing::PrintToString(c.text);
  }
  // The 14 sequence is followed by a line end.
  FreshScreen();
  Write("\x1b[5\x0e*");
  EXPECT_EQ(Find('*'), std::make_pair(1, 2));
}

TEST(LocalAnsi, Attributes) {
  struct Case {
    std::vector<const char*> writes;
    uint8_t attr;  // of an X written afterwards
  } cases[] = {
      {{"\x1b[0;1;33m"}, 0x0E},
      {{"\x1b[1;33;44m"}, 0x1E},
      {{"\x1b[1;33;44m", "\x1b[0m"}, 0x07},
      {{"\x1b[0;44m"}, 0x17},
      {{"\x1b[5m"}, 0x07},  // blink waits for a foreground
      {{"\x1b[5m", "\x1b[31m"}, 0x84},
      {{"\x1b[0;5m"}, 0x87},
      {{"\x1b[1m"}, 0x0F},
      {{"\x1b[m"}, 0x0F},
      {{"\x1b[1;31m", "\x1b[32m"}, 0x0A},  // bold is kept across sequences
      {{"\x1b[1;31m", "\x1b[44m"}, 0x1C},
      {{"\x1b[1;31m",
        "\x1b"
        "x",
        "\x1b[32m"},
       0x02},  // a stray ESC ends bold
      {{"\x1b[0;1m"}, 0x0F},
      {{"\x1b[44m", "\x1b[0;31m"}, 0x04},
      {{"\x1b[41m", "\x1b[0;42m"}, 0x27},
      {{"\x1b[1;5;36m"}, 0x8B},
      {{"\x1b[1;313m"}, 0x0C},            // "31", then "3" is ignored
      {{"\x1b[0;96;33m"}, 0x06},          // unknown numbers are ignored
      {{"\x1b[1;3", "3;4", "4m"}, 0x1E},  // split across calls
  };
  for (const Case& c : cases) {
    FreshScreen();
    std::string all;
    for (const char* w : c.writes) {
      Write(w);
      all += w;
    }
    Write("X");
    auto [col, row] = Find('X');
    ASSERT_NE(col, 0) << testing::PrintToString(all);
    EXPECT_EQ(ScreenAttr(col, row), c.attr) << testing::PrintToString(all);
  }
}

TEST(LocalAnsi, LeavesTheDoorColoursAndTheLineAlone) {
  FreshScreen();
  DoorSession.LocalMode = false;
  DoorSession.ComPort = 1;
  DoorOpenPort();
  LocalFore = 3;
  Write("\x1b[1;32mgreen\x1b[0m");
  EXPECT_EQ(LocalFore, 3);
  EXPECT_EQ(TestLine->out, "");
}

TEST(LocalAnsi, ABoardScreen) {
  FreshScreen();
  Write("junk on the screen\r\n");
  std::string file =
      "\x1b[0m\x1b[2J"
      "\x1b[1;36mWelcome\x1b[0m to \x1b[1;33;41mZIPGLASS\x1b[0m\r\n"
      "\x1b[1;34m\xc9\xcd\xcd\xcd\xbb\x1b[0m\r\n"
      "\x1b[5;20H\x1b[32mFiles:\x1b[s\x1b[1;37m 42\x1b[u\x1b[2Bhere\r\n"
      "\tTab\tStop\r\n"
      "\x1b[0;5;35mblink\x1b[0m done";
  // Shown as the pager hands it over: in pieces that cut sequences.
  for (size_t i = 0; i < file.size(); i += 7) Write(file.substr(i, 7));

  EXPECT_EQ(ScreenRow(1), "Welcome to ZIPGLASS");
  EXPECT_EQ(ScreenRow(2), "\xc9\xcd\xcd\xcd\xbb");
  EXPECT_EQ(ScreenRow(3), "");
  EXPECT_EQ(ScreenRow(5), std::string(19, ' ') + "Files: 42");
  EXPECT_EQ(ScreenRow(6), "");
  EXPECT_EQ(ScreenRow(7), std::string(25, ' ') + "here");
  EXPECT_EQ(ScreenRow(8), "       Tab     Stop");
  EXPECT_EQ(ScreenRow(9), "blink done");
  struct Cell {
    int col, row;
    uint8_t attr;
  } cells[] = {
      {1, 1, 0x0B},  {8, 1, 0x07},  {12, 1, 0x4E}, {19, 1, 0x4E}, {20, 1, 0x07}, {1, 2, 0x09},
      {20, 5, 0x02}, {27, 5, 0x0F}, {26, 7, 0x0F}, {1, 9, 0x85},  {7, 9, 0x07},
  };
  for (const Cell& c : cells) EXPECT_EQ(ScreenAttr(c.col, c.row), c.attr) << c.col << "," << c.row;
  EXPECT_EQ(WhereX(), 11);
  EXPECT_EQ(WhereY(), 9);
}

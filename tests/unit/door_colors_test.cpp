// Colour changes: the exact sequences the caller receives, and nothing at
// all when nothing changes.
#include <gtest/gtest.h>

#include <string>

#include "comm/serial.h"
#include "door/colors.h"
#include "door/output.h"
#include "door/session.h"
#include "fakes.h"
#include "pc/crt.h"

namespace {

void RemoteSession(uint8_t fore, uint8_t back) {
  ResetTestPc();
  DoorSession.LocalMode = false;
  DoorSession.ComPort = 1;
  DoorOpenPort();
  DoorSession.CurrentFore = fore;
  DoorSession.CurrentBack = back;
}

enum Op { Fore, Back, Both };

struct Call {
  Op op;
  uint8_t fore, back;  // the call's arguments (back unused for Fore, fore for Back)
  uint8_t curFore, curBack;
  const char* sent;  // after ESC "[", before "m"; nullptr: nothing
};

void Apply(const Call& c) {
  switch (c.op) {
    case Fore:
      DoorTextColor(c.fore);
      break;
    case Back:
      DoorTextBackground(c.back);
      break;
    case Both:
      DoorSetColor(c.fore, c.back);
      break;
  }
}

std::string Name(const Call& c) {
  const char* ops[] = {"DoorTextColor", "DoorTextBackground", "DoorSetColor"};
  return std::string(ops[c.op]) + "(" + std::to_string(c.fore) + "," + std::to_string(c.back) +
         ") from " + std::to_string(c.curFore) + " on " + std::to_string(c.curBack);
}

}  // namespace

TEST(Colors, SequencesTheCallerReceives) {
  const Call calls[] = {
      // The worked sequences.
      {Fore, 14, 0, 7, 0, "1;33"},
      {Fore, 7, 0, 14, 1, "0;37;44"},
      {Fore, 7, 0, 14, 0, "0"},
      {Fore, 28, 0, 12, 0, "5;31"},
      {Fore, 3, 0, 19, 0, "0;36"},
      {Back, 0, 4, 14, 0, "41"},
      {Back, 0, 0, 7, 4, "0"},
      {Both, 14, 4, 7, 0, "1;33;41"},
      {Both, 2, 0, 10, 4, "0;32"},
      {Both, 15, 4, 11, 4, "37"},
      // Every cell of the class table, on blue so the background shows.
      {Fore, 2, 0, 1, 1, "32"},           // N from N
      {Fore, 2, 0, 9, 1, "0;32;44"},      // N from B
      {Fore, 2, 0, 17, 1, "0;32;44"},     // N from K
      {Fore, 2, 0, 25, 1, "0;32;44"},     // N from BK
      {Fore, 10, 0, 1, 1, "1;32"},        // B from N
      {Fore, 10, 0, 9, 1, "32"},          // B from B
      {Fore, 10, 0, 17, 1, "0;1;32;44"},  // B from K
      {Fore, 10, 0, 25, 1, "0;1;32;44"},  // B from BK
      {Fore, 18, 0, 1, 1, "5;32"},        // K from N
      {Fore, 18, 0, 9, 1, "0;5;32;44"},   // K from B
      {Fore, 18, 0, 17, 1, "32"},         // K from K
      {Fore, 18, 0, 25, 1, "0;5;32;44"},  // K from BK
      {Fore, 26, 0, 1, 1, "1;5;32"},      // BK from N
      {Fore, 26, 0, 9, 1, "5;32"},        // BK from B
      {Fore, 26, 0, 17, 1, "1;32"},       // BK from K
      {Fore, 26, 0, 25, 1, "32"},         // BK from BK
      // A reset with a black background sends no background.
      {Fore, 3, 0, 26, 0, "0;36"},
      // Going to 7 on 0 always resets, whatever was in force.
      {Fore, 7, 0, 31, 0, "0"},
      {Both, 7, 0, 31, 5, "0"},
      {Back, 0, 0, 7, 6, "0"},
      {Back, 0, 0, 14, 6, "40"},
      // Both change: the prefix from the class table, the new background.
      {Both, 1, 2, 3, 4, "34;42"},
      {Both, 1, 0, 3, 4, "34;40"},  // no reset: black must be sent
      {Both, 1, 2, 11, 4, "0;34;42"},
      {Both, 9, 2, 19, 4, "0;1;34;42"},
      {Both, 17, 0, 10, 4, "0;5;34"},
      {Both, 25, 3, 1, 0, "1;5;34;46"},
      {Both, 25, 3, 9, 0, "5;34;46"},
      {Both, 25, 3, 17, 0, "1;34;46"},
  };
  for (const Call& c : calls) {
    RemoteSession(c.curFore, c.curBack);
    Apply(c);
    EXPECT_EQ(TestLine->out, std::string("\x1b[") + c.sent + "m") << Name(c);
    uint8_t wantFore = c.op == Back ? c.curFore : c.fore;
    uint8_t wantBack = c.op == Fore ? c.curBack : c.back;
    EXPECT_EQ(DoorSession.CurrentFore, wantFore) << Name(c);
    EXPECT_EQ(DoorSession.CurrentBack, wantBack) << Name(c);
    EXPECT_EQ(LocalFore, c.op == Back ? 7 : c.fore) << Name(c);
  }
}

TEST(Colors, NothingChangesNothingIsSent) {
  const Call calls[] = {
      {Fore, 14, 0, 14, 1, nullptr}, {Back, 0, 1, 14, 1, nullptr},  {Both, 14, 1, 14, 1, nullptr},
      {Fore, 32, 0, 14, 1, nullptr},  // out of range
      {Back, 0, 8, 14, 1, nullptr},  {Both, 32, 2, 14, 1, nullptr}, {Both, 3, 8, 14, 1, nullptr},
  };
  for (const Call& c : calls) {
    RemoteSession(c.curFore, c.curBack);
    TextAttr = 0x5A;  // whatever the local console shows stays
    LocalFore = 99;
    Apply(c);
    EXPECT_EQ(TestLine->out, "") << Name(c);
    EXPECT_EQ(TextAttr, 0x5A) << Name(c);
    EXPECT_EQ(LocalFore, 99) << Name(c);
    EXPECT_EQ(DoorSession.CurrentFore, c.curFore) << Name(c);
    EXPECT_EQ(DoorSession.CurrentBack, c.curBack) << Name(c);
  }
}

TEST(Colors, LocalModeChangesTheLocalColourOnly) {
  ResetTestPc();
  SerialOpen(1);
  DoorSession.LocalMode = true;
  DoorSetColor(30, 4);  // bright yellow blinking on red
  EXPECT_EQ(TextAttr, 0xCE);
  EXPECT_EQ(DoorSession.CurrentFore, 30);
  EXPECT_EQ(DoorSession.CurrentBack, 4);
  DoorTextBackground(2);
  EXPECT_EQ(TextAttr, 0xAE);
  EXPECT_EQ(TestLine->out, "");

  // A monochrome console keeps its attribute; the tracking goes on.
  ResetTestPc();
  DoorSession.LocalColor = false;
  DoorSession.LocalMode = true;
  DoorSetColor(14, 1);
  EXPECT_EQ(TextAttr, 0x07);
  EXPECT_EQ(LocalFore, 14);
  EXPECT_EQ(DoorSession.CurrentFore, 14);
}

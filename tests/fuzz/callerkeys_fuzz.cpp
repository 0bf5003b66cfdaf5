// The caller's keys as they come down the line: cursor-key sequences, stacked
// answers, editing keys. Input: a mode byte (bits 0-1: read keys, printable
// keys or lines; bit 2: input field; bit 3: ANSI caller), the line length,
// then the bytes the caller sends. The caller hangs up after the last byte,
// which ends the session.
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "harness.h"
#include "pc/cpu.h"
#include "resets.h"

namespace {
bool Printable(char k) {
  unsigned char c = static_cast<unsigned char>(k);
  return c == 8 || c == 9 || c == 13 || (c >= 32 && c <= 126);
}

void ReadKeys(int mode, int maxLen, bool field) {
  for (;;) {
    char key = 0;
    if (mode == 0) {
      DoorReadKey(key);
      FuzzCheck(key != 0 && key != 1, "a key read is never 0 or 1");
    } else if (mode == 1) {
      DoorReadKeyPrintable(key);
      FuzzCheck(Printable(key), "a printable key or '.'");
    } else {
      PString line;
      DoorReadLine(line, maxLen, field);
      FuzzCheck(line.Length() <= maxLen && line.Length() <= 200, "a line within its length");
      FuzzCheck(line.View().find('\r') == std::string_view::npos, "no Enter inside a line");
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int mode = data[0] & 3;
  if (mode == 3) mode = 2;
  bool field = data[0] & 4;
  int maxLen = data[1];
  FuzzReset();
  UseScriptedCaller({reinterpret_cast<const char*>(data + 2), size - 2});
  StartDoorSession(false, 60);
  DoorSession.AnsiCapable = data[0] & 8;
  bool halted = RunUntilHalt([&] { ReadKeys(mode, maxLen, field); });
  FuzzCheck(halted && ExitCode == 0, "the hang-up ends the session with code 0");
  return 0;
}

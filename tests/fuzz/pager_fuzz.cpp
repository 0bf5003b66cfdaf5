// The pager on a file from an uploader's archive: whatever the file holds,
// nothing may reach the caller's terminal that carries text into it or makes
// it answer. Input: the graphics mode, the number of key bytes the caller
// sends (page answers, Ctrl-S, Ctrl-C), those bytes, then the file.
#include <cstring>
#include <string>

#include "app/pager.h"
#include "door/output.h"
#include "door/session.h"
#include "harness.h"
#include "pc/cpu.h"
#include "resets.h"

namespace {
constexpr unsigned char Esc = 27, Can = 0x18, Sub = 0x1A;

// The caller's terminal reading the bytes as ECMA-48 has it: no control
// string (OSC, DCS, SOS, PM, APC) may begin, since it would carry text into
// the terminal, and no request that makes the terminal answer (device
// status, attributes, window reports, DECID), since the answer would come
// back as the caller's keys.
bool SafeForTerminal(const std::string& out) {
  enum { Ground, Escape, Intermediate, Csi } st = Ground;
  for (unsigned char c : out) {
    if (c == Esc) {
      st = Escape;
      continue;
    }
    if (c == Can || c == Sub) st = Ground;
    if (c < 0x20 || (c == 0x7F && st != Ground)) continue;  // obeyed within a sequence
    switch (st) {
      case Ground:
        break;
      case Escape:
        if (std::strchr("]PX^_Z", c)) return false;
        st = c == '[' ? Csi : c >= 0x20 && c <= 0x2F ? Intermediate : Ground;
        break;
      case Intermediate:
        if (c > 0x2F) st = Ground;
        break;
      case Csi:
        if (c >= 0x40 && c <= 0x7E && std::strchr("nctx", c)) return false;
        if (c > 0x3F) st = Ground;
        break;
    }
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t keys = data[1];
  if (keys > size - 2) keys = size - 2;
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  FuzzReset();
  ScratchFile("PAGE.TXT", {bytes + keys, size - 2 - keys});
  UseScriptedCaller({bytes, keys});
  StartDoorSession(false, 60);
  DoorSession.GraphicsMode = static_cast<uint8_t>(data[0] % 5 + 1);
  DoorSession.AnsiCapable = DoorSession.GraphicsMode >= 3;
  DoorSession.StatusLineOn = false;  // as the browser calls it
  bool halted = RunUntilHalt([] { ViewTextFile("PAGE.TXT"); });
  if (!halted) FuzzCheck(!DoorSession.LocalAnsi, "local ANSI as it was before");
  FuzzCheck(SafeForTerminal(CallerLine->out), "no terminal string or request reaches the caller");
  return 0;
}

// The pager on a file from an uploader's archive: whatever the file holds,
// only text, layout controls and CSI sequences may reach the caller's
// terminal. Input: the graphics mode, the number of key bytes the caller
// sends (page answers, Ctrl-S, Ctrl-C), those bytes, then the file.
#include <string>

#include "app/pager.h"
#include "door/output.h"
#include "harness.h"
#include "pc/cpu.h"
#include "resets.h"
#include "setup/session.h"

namespace {
bool Layout(unsigned char c) { return c == 7 || c == 8 || c == 9 || c == 10 || c == 12 || c == 13; }

// Every ESC starts a CSI sequence; no other control code but the layout ones.
bool SafeForTerminal(const std::string& out) {
  for (size_t i = 0; i < out.size(); i++) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 27) {
      if (i + 1 >= out.size() || out[i + 1] != '[') return false;
    } else if ((c < 0x20 && !Layout(c)) || c == 0x7F) {
      return false;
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
  FuzzCheck(SafeForTerminal(CallerLine->out), "only text, layout and CSI reach the caller");
  return 0;
}

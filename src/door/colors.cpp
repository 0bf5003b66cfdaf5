#include "door/colors.h"

#include "door/output.h"
#include "door/session.h"

namespace {
const uint8_t ForeParam[8] = {30, 34, 32, 36, 31, 35, 33, 37};
const uint8_t BackParam[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// N plain, B bright, K blinking, BK bright and blinking.
enum ColourClass { N = 0, B = 1, K = 2, BK = 3 };
ColourClass ClassOf(uint8_t fore) { return static_cast<ColourClass>((fore >> 3) & 3); }

// Attribute prefix for going from the current class (column) to the new one
// (row); a prefix that starts with "0;" is a reset.
const char* const Prefix[4][4] = {
    /* N  */ {"", "0;", "0;", "0;"},
    /* B  */ {"1;", "", "0;1;", "0;1;"},
    /* K  */ {"5;", "0;5;", "", "0;5;"},
    /* BK */ {"1;5;", "5;", "1;", ""},
};

void Send(const PString& params) {
  if (!DoorSession.LocalMode) SendRemote(PString(static_cast<char>(27)) + "[" + params + "m");
}
}  // namespace

void DoorTextColor(uint8_t fore) {
  if (fore > 31 || fore == DoorSession.CurrentFore) return;
  LocalTextColor(fore);
  if (fore == 7 && DoorSession.CurrentBack == 0) {
    Send("0");
  } else {
    const char* prefix = Prefix[ClassOf(fore)][ClassOf(DoorSession.CurrentFore)];
    PString p = PString(prefix) + IntText(ForeParam[fore & 7]);
    // A reset clears the background too, so a non-black one is sent again.
    if (prefix[0] == '0' && DoorSession.CurrentBack != 0)
      p += PString(";") + IntText(BackParam[DoorSession.CurrentBack]);
    Send(p);
  }
  DoorSession.CurrentFore = fore;
}

void DoorTextBackground(uint8_t back) {
  if (back > 7 || back == DoorSession.CurrentBack) return;
  LocalTextBackground(back);
  DoorSession.CurrentBack = back;
  if (DoorSession.CurrentFore == 7 && back == 0)
    Send("0");
  else
    Send(IntText(BackParam[back]));
}

void DoorSetColor(uint8_t fore, uint8_t back) {
  if (fore > 31 || back > 7) return;
  bool foreSame = fore == DoorSession.CurrentFore, backSame = back == DoorSession.CurrentBack;
  if (foreSame && backSame) return;
  if (foreSame) {
    DoorTextBackground(back);
    return;
  }
  if (backSame) {
    DoorTextColor(fore);
    return;
  }
  LocalTextColor(fore);
  LocalTextBackground(back);
  if (fore == 7 && back == 0) {
    Send("0");
  } else {
    const char* prefix = Prefix[ClassOf(fore)][ClassOf(DoorSession.CurrentFore)];
    PString p = PString(prefix) + IntText(ForeParam[fore & 7]);
    if (!(prefix[0] == '0' && back == 0)) p += PString(";") + IntText(BackParam[back]);
    Send(p);
  }
  DoorSession.CurrentFore = fore;
  DoorSession.CurrentBack = back;
}

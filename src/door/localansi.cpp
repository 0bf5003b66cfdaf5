#include "door/localansi.h"

#include "door/output.h"
#include "pc/crt.h"

namespace {
constexpr char FormFeed = 12;
constexpr char Tab = 9;
constexpr char CarriageReturn = 13;

// ANSI colour index to PC colour.
const uint8_t Normal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
const uint8_t Bright[8] = {8, 12, 10, 14, 9, 13, 11, 15};
constexpr uint8_t Blinking = 128;

bool inSequence = false;
bool justAfterEsc = false;
PString sequence;
bool bold = false;
bool blink = false;
uint8_t colour = 7;
uint8_t savedColumn = 1, savedRow = 1;
bool resetSeen = false, attrSeen = false, foreSeen = false, foreSet = false, backSet = false;

bool IsFinal(char c) {
  switch (c) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'J':
    case 'K':
    case 'f':
    case 'k':
    case 'm':
    case 's':
    case 'u':
    case 14:
      return true;
    default:
      return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number of at most two digits starting at params[pos]; pos moves past it.
int ReadNumber(std::string_view params, size_t& pos) {
  int n = params[pos++] - '0';
  if (pos < params.size() && IsDigit(params[pos])) n = n * 10 + (params[pos++] - '0');
  return n;
}

// The one number a cursor move takes: 1 when the parameters do not start with a digit.
int MoveCount(std::string_view params) {
  size_t pos = 0;
  return (!params.empty() && IsDigit(params[0])) ? ReadNumber(params, pos) : 1;
}

void SetFore(uint8_t c) { TextColor(c); }
void SetBack(uint8_t c) { TextBackground(c); }

void ApplyAttribute(int n) {
  if (n == 0) {
    // Only noted here; Attributes sets the colours once it knows which others the sequence named.
    attrSeen = resetSeen = true;
    bold = blink = false;
  } else if (n == 1) {
    bold = true;
  } else if (n == 2) {
    // ESC[2J comes through the same code as the colour attributes. attrSeen keeps the no-attribute
    // case of Attributes from applying.
    ClrScr();
    attrSeen = true;
  } else if (n == 5) {
    blink = true;
    attrSeen = true;
  } else if (n >= 30 && n <= 37) {
    attrSeen = foreSeen = foreSet = true;
    colour = static_cast<uint8_t>(n - 30);
    uint8_t c = bold ? Bright[colour] : Normal[colour];
    // The order within the sequence counts: after 1;5 the number 31 gives 12 + 128 = 140, but a 1
    // that comes later does not change this value.
    SetFore(blink ? static_cast<uint8_t>(c + Blinking) : c);
  } else if (n >= 40 && n <= 47) {
    attrSeen = backSet = true;
    SetBack(Normal[n - 40]);
  }
}

void Attributes(std::string_view params) {
  size_t pos = 0;
  while (pos < params.size()) {
    if (IsDigit(params[pos]))
      ApplyAttribute(ReadNumber(params, pos));
    else
      pos++;
  }
  if (resetSeen) {
    if (!foreSet && !backSet) {
      SetFore(7);
      SetBack(0);
      colour = 7;
    }
    if (backSet && !foreSet) {
      SetFore(7);
      colour = 7;
    }
    // A reset without a new foreground: 0;1 gives 15, 0;5 gives 135 and 0;1;5 gives 143, each
    // replacing the plain 7 set above.
    if (!foreSet) {
      if (bold) SetFore(Bright[colour]);
      if (blink) SetFore(static_cast<uint8_t>(Normal[colour] + Blinking));
      if (bold && blink) SetFore(static_cast<uint8_t>(Bright[colour] + Blinking));
    }
    if (foreSet && !backSet) SetBack(0);
  }
  // ESC[1m sets none of the flags, so it lands here and brightens the colour last named: index 1
  // gives 12.
  if (!attrSeen) SetFore(Bright[colour]);
  if (bold && !foreSeen) SetFore(Bright[colour]);
  resetSeen = attrSeen = foreSeen = foreSet = backSet = false;
}

void CursorTo(std::string_view params) {
  size_t pos = 0;
  int row = 1, column = 1;
  // The row comes first in the sequence but second in GotoXY: 12;40 becomes GotoXY(40, 12), and ;5
  // becomes GotoXY(5, 1).
  if (!params.empty() && IsDigit(params[0])) row = ReadNumber(params, pos);
  if (pos < params.size()) {
    pos++;  // the separator
    if (pos < params.size() && IsDigit(params[pos])) column = ReadNumber(params, pos);
  }
  GotoXY(column, row);
}

// params: the characters between "[" and the final character f.
void Execute(std::string_view params, char f) {
  int x = WhereX(), y = WhereY();
  switch (f) {
    case 'K':
    case 'k':
      ClrEol();
      break;
    case 's':
      savedColumn = static_cast<uint8_t>(x);
      savedRow = static_cast<uint8_t>(y);
      break;
    case 'u':
      GotoXY(savedColumn, savedRow);
      break;
    case 'A':
      // A move past the edge is dropped, not shortened: from row 3, ESC[5A leaves the cursor where
      // it is.
      if (y - MoveCount(params) >= 1) GotoXY(x, y - MoveCount(params));
      break;
    case 'B':
      if (y + MoveCount(params) <= 25) GotoXY(x, y + MoveCount(params));
      break;
    case 'C':
      if (x + MoveCount(params) <= 80) GotoXY(x + MoveCount(params), y);
      break;
    case 'D':
      if (x - MoveCount(params) >= 1) GotoXY(x - MoveCount(params), y);
      break;
    case 'H':
    case 'f':
      CursorTo(params);
      break;
    case 'm':
    case 'J':
      Attributes(params);
      break;
    default:
      ConsoleWriteLn(sequence);
      break;
  }
}

void WriteChar(char c) {
  if (c == FormFeed) {
    ClrScr();
  } else if (c == Tab) {
    do ConsoleWriteChar(' ');
    while (WhereX() % 8 != 0);
  } else if (c == AnsiEsc) {
    inSequence = true;
    justAfterEsc = true;
    sequence = PString();
  } else if (inSequence) {
    if (justAfterEsc && c != '[') {
      bold = blink = false;
      inSequence = false;
      justAfterEsc = false;
      sequence = PString();
      ConsoleWriteChar(static_cast<uint8_t>(AnsiEsc));
      return;
    }
    justAfterEsc = false;
    bool stored = sequence.Length() < 255;
    sequence += c;
    if (c == CarriageReturn) {
      inSequence = false;
      sequence = PString();
    } else if (IsFinal(c)) {
      inSequence = false;
      // A sequence cut at 255 characters has lost its final character.
      std::string_view params = sequence.View().substr(1);
      if (stored) params.remove_suffix(1);
      Execute(params, c);
      sequence = PString();
    }
  } else {
    ConsoleWriteChar(static_cast<uint8_t>(c));
  }
}

}  // namespace

void LocalAnsiWrite(const PString& s) {
  for (int i = 0; i < s.Length(); i++) WriteChar(s[i]);
}

void LocalAnsiReset() {
  inSequence = false;
  sequence = PString();
  bold = false;
  blink = false;
}

void ResetLocalAnsiState() {
  LocalAnsiReset();
  justAfterEsc = false;
  colour = 7;
  savedColumn = savedRow = 1;
  resetSeen = attrSeen = foreSeen = foreSet = backSet = false;
}

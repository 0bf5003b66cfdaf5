#include "pc/bios.h"

#include <algorithm>
#include <cstring>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/hostif.h"

namespace {
uint16_t textSeg = 0xB800;
Adapter adapter = Adapter::EgaColor;
uint8_t videoMode = 3;
uint8_t cursorCol = 0, cursorRow = 0;
uint16_t cursorShape = 0x0D0E;

constexpr int QueueSize = 64;
uint16_t keyQueue[QueueSize];
int keyHead = 0;
int keyCount = 0;
// A paced console is asked at most once in this much of the program's work,
// and at the first look after each wait: a door writing a long text looks
// for a key at every character, and the terminal's look costs a system call.
constexpr PcTime KeyAskEvery = 100000;  // 100 us
PcTime keyAskedAt = PcNever;            // above now: never yet, or since a reset
uint64_t keyAskedWaits = 0;
// ClockProgressCount after the last look that found no key.
uint64_t emptyLookAt = ~uint64_t{0};

bool KeyAskDue() {
  PcTime now = ClockNow();
  return now < keyAskedAt || now - keyAskedAt >= KeyAskEvery || ClockWaits() != keyAskedWaits;
}

bool IsMono() { return adapter == Adapter::Mda || adapter == Adapter::EgaMono; }

uint8_t* Cell(int col, int row) { return TextScreen() + (row * ScreenColumns + col) * 2; }

void BlankCells(uint8_t* p, size_t cells, uint8_t attr) {
  for (size_t i = 0; i < cells; i++) {
    p[i * 2] = ' ';
    p[i * 2 + 1] = attr;
  }
}
}  // namespace

uint8_t* TextScreen() { return MemAt(textSeg, 0); }

void BiosGetCursor(uint8_t& col, uint8_t& row) {
  col = cursorCol;
  row = cursorRow;
}

void BiosSetCursor(uint8_t col, uint8_t row) {
  if (col >= ScreenColumns) col = ScreenColumns - 1;
  if (row >= ScreenRowsMax) row = ScreenRowsMax - 1;
  cursorCol = col;
  cursorRow = row;
}

void BiosScroll(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right) {
  // A corner past the screen's edge means its edge, as on a PC's BIOS.
  bottom = std::min(bottom, ScreenRowsMax - 1);
  right = std::min(right, ScreenColumns - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  size_t span = static_cast<size_t>(right - left + 1) * 2;
  for (int i = 0; i < height; i++) {
    int r = up ? top + i : bottom - i;  // rows in the order they are overwritten
    int from = up ? r + lines : r - lines;
    bool kept = up ? from <= bottom : from >= top;
    uint8_t* dst = Cell(left, r);
    if (kept)
      std::memcpy(dst, Cell(left, from), span);
    else
      BlankCells(dst, span / 2, attr);
  }
}

namespace {
void TeletypeLineFeed() {
  if (cursorRow == ScreenRowsMax - 1)
    BiosScroll(true, 1, 0x07, 0, 0, ScreenRowsMax - 1, ScreenColumns - 1);
  else
    cursorRow++;
}

void Teletype(uint8_t ch) {
  switch (ch) {
    case 7:
      TheConsole->Tone(800, 100);
      return;
    case 8:
      if (cursorCol > 0) cursorCol--;
      break;
    case 10:
      TeletypeLineFeed();
      break;
    case 13:
      cursorCol = 0;
      break;
    default: {
      uint8_t* c = Cell(cursorCol, cursorRow);
      c[0] = ch;
      if (++cursorCol == ScreenColumns) {
        cursorCol = 0;
        TeletypeLineFeed();
      }
    }
  }
}

void Int10(Regs& r) {
  switch (r.ah()) {
    case 0x00:
      BiosSetVideoMode(r.al() & 0x7F);
      break;
    case 0x01:
      cursorShape = r.cx;  // the console reads it at its next paint
      break;
    case 0x02:
      BiosSetCursor(r.dl(), r.dh());
      break;
    case 0x03:
      r.dx = static_cast<uint16_t>((cursorRow << 8) | cursorCol);
      r.cx = cursorShape;
      break;
    case 0x06:
      BiosScroll(true, r.al() ? r.al() : 99, r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case 0x07:
      BiosScroll(false, r.al() ? r.al() : 99, r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case 0x08: {
      uint8_t* c = Cell(cursorCol, cursorRow);
      r.ax = static_cast<uint16_t>((c[1] << 8) | c[0]);
      break;
    }
    case 0x09:
    case 0x0A: {
      int pos = cursorRow * ScreenColumns + cursorCol;
      for (int i = 0; i < r.cx && pos + i < ScreenColumns * ScreenRowsMax; i++) {
        uint8_t* c = TextScreen() + (pos + i) * 2;
        c[0] = r.al();
        if (r.ah() == 0x09) c[1] = r.bl();
      }
      break;
    }
    case 0x0E:
      Teletype(r.al());
      break;
    case 0x0F:
      r.ax = static_cast<uint16_t>((ScreenColumns << 8) | videoMode);
      r.setBh(0);
      break;
    case 0x11:
      if (r.al() == 0x30) {
        r.cx = BiosFontHeight();
        r.setDl(ScreenRowsMax - 1);
      }
      break;
    case 0x12:
      if (r.bl() == 0x10 && (adapter == Adapter::EgaColor || adapter == Adapter::EgaMono)) {
        r.setBh(adapter == Adapter::EgaMono ? 1 : 0);
        r.setBl(3);  // 256 KiB
        r.cx = 0x0009;
      }
      break;
    default:
      break;
  }
}

void Int11(Regs& r) {
  // Bits 4-5: initial video mode, 3 = 80x25 mono, 2 = 80x25 colour.
  r.ax = static_cast<uint16_t>(0x0021 | ((IsMono() ? 3 : 2) << 4));
}

void Int16(Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      while (!KeyboardHasKey()) ClockIdle(50);
      r.ax = KeyboardTake();
      break;
    case 0x01:
    case 0x11:
      if (KeyboardLook()) {
        r.ax = keyQueue[keyHead];
        r.flags &= static_cast<uint16_t>(~0x40);
      } else {
        r.flags |= 0x40;  // ZF: no key
      }
      break;
    default:
      break;
  }
}
}  // namespace

void BiosSetAdapter(Adapter a) {
  adapter = a;
  videoMode = IsMono() ? 7 : 3;
  textSeg = IsMono() ? 0xB000 : 0xB800;
}
uint8_t BiosVideoMode() { return videoMode; }

void BiosSetVideoMode(uint8_t mode) {
  videoMode = mode;
  BlankCells(TextScreen(), ScreenColumns * ScreenRowsMax, 0x07);
  cursorCol = cursorRow = 0;
}

bool BiosCursorShown() { return !(cursorShape & 0x2000); }

uint8_t BiosFontHeight() {
  switch (adapter) {
    case Adapter::Mda:
      return 14;
    case Adapter::Cga:
      return 8;
    case Adapter::EgaMono:
      return 14;
    case Adapter::EgaColor:
      return 16;
  }
  return 16;
}

bool KeyboardHasKey() {
  if (keyCount) return true;
  HostConsole& c = *TheConsole;
  if (c.keyLooks == HostConsole::KeyLooks::Never) return false;
  if (c.keyLooks == HostConsole::KeyLooks::Paced) {
    if (!KeyAskDue()) return false;
    keyAskedAt = ClockNow();
    keyAskedWaits = ClockWaits();
  }
  c.PollKeys();
  return keyCount != 0;
}

bool KeyboardLook() {
  if (KeyboardHasKey()) return true;
  // A look between two of the program's own steps (a pager's between two
  // characters) leaves the clock alone: the transmitter's character time
  // passes in the send loop, which watches the carrier.
  if (ClockProgressCount() == emptyLookAt) ClockNothingNew();
  emptyLookAt = ClockProgressCount();
  return false;
}

void KeyboardPush(uint8_t ascii, uint8_t scan) {
  if (keyCount == QueueSize) return;  // a full BIOS buffer drops the key
  keyQueue[(keyHead + keyCount) % QueueSize] = static_cast<uint16_t>((scan << 8) | ascii);
  keyCount++;
  ClockProgress();
}

uint16_t KeyboardTake() {
  if (!keyCount) return 0;
  uint16_t k = keyQueue[keyHead];
  keyHead = (keyHead + 1) % QueueSize;
  keyCount--;
  return k;
}

void KeyboardClear() {
  keyHead = keyCount = 0;
  keyAskedAt = PcNever;
  emptyLookAt = ~uint64_t{0};
}

void BiosReset() {
  KeyboardClear();
  cursorShape = IsMono() ? 0x0B0C : 0x0607;
  if (adapter == Adapter::EgaColor) cursorShape = 0x0D0E;
  SetIntVec(0x10, PlaceHandler(Int10));
  SetIntVec(0x11, PlaceHandler(Int11));
  SetIntVec(0x16, PlaceHandler(Int16));
  BiosSetVideoMode(videoMode);
}

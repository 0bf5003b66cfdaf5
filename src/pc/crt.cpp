#include "pc/crt.h"

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/hostif.h"

bool DirectVideo = true;
uint8_t CrtPendingScan = 0;
uint8_t TextAttr = 0x07;
void (*ConsoleLostHandler)() = nullptr;
uint8_t WindMinX = 0, WindMinY = 0, WindMaxX = ScreenColumns - 1, WindMaxY = ScreenRowsMax - 1;

namespace {
uint16_t soundHz = 0;
uint64_t soundSince = 0;

// The console paints every few tens of milliseconds while the door writes;
// asking it after every character costs more than the painting. It is
// asked at every 32nd character written.
constexpr uint8_t CharsPerPaintAsk = 32;
uint8_t paintAskIn = CharsPerPaintAsk;
void CountPaintAsk() {
  if (--paintAskIn) return;
  paintAskIn = CharsPerPaintAsk;
  TheConsole->Present(false);
}

// The console writes its cells itself: straight into text memory, or
// through the video BIOS while nothing has hooked INT 10h.
bool ConsoleWritesCells() { return VideoBiosInPlace() || DirectVideo; }

void Bios(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx) {
  Regs r;
  r.ax = static_cast<uint16_t>((ah << 8) | al);
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  Intr(0x10, r);
}

// The video BIOS's own work is done here while nothing has hooked INT 10h.
void ScrollWindowUpNow() {
  if (VideoBiosInPlace())
    return BiosScroll(true, 1, TextAttr, WindMinY, WindMinX, WindMaxY, WindMaxX);
  Bios(0x06, 1, static_cast<uint16_t>(TextAttr << 8),
       static_cast<uint16_t>((WindMinY << 8) | WindMinX),
       static_cast<uint16_t>((WindMaxY << 8) | WindMaxX));
}

// A window as wide as the screen, the common one, owes its scrolls. Returns
// where the new bottom row's cells are then.
uint8_t* ScrollWindowUp() {
  if (WindMinX == 0 && WindMaxX == ScreenColumns - 1 && VideoBiosInPlace())
    return BiosScrollUpLater(TextAttr, WindMinY, WindMaxY);
  ScrollWindowUpNow();
  return nullptr;
}

void PutCell(uint8_t col, uint8_t row, uint8_t ch) {
  if (DirectVideo || VideoBiosInPlace()) {
    uint8_t* c = BiosCell(col, row);
    c[0] = ch;
    c[1] = TextAttr;
    ScreenTouched();
  } else {
    BiosSetCursor(col, row);
    Bios(0x09, ch, TextAttr, 1, 0);
  }
}

void LineFeed(uint8_t& row) {
  if (row >= WindMaxY)
    ScrollWindowUp();
  else
    row++;
}

// The cursor to col, row inside the window, where the cells up to the
// window's right edge, left of it, take the next characters straight.
void ConsoleRunFrom(uint8_t col, uint8_t row) {
  ConsoleRunStop();  // a cursor that stays may see its cell moved by a scroll
  BiosSetCursor(col, row);
  ScreenTouched();  // a cell written, even where the cursor stays
  if (col < WindMaxX) {
    ConsoleRunCell = BiosCell(col, row);
    ConsoleRunEnd = ConsoleRunCell + (WindMaxX - col) * 2;
  }
  CountPaintAsk();
}

// A line feed or a wrap in a run, twice in most lines a door shows: the
// run goes on at col of the row below, the window scrolled at its bottom.
void ConsoleRunToNextRow(uint8_t col) {
  uint8_t row = BiosCursorRow;
  uint8_t* cells;
  if (row < WindMaxY)
    cells = BiosCell(0, ++row);
  else if (!(cells = ScrollWindowUp()))
    return ConsoleRunFrom(col, row);
  BiosCursorCol = col;
  BiosCursorRow = row;
  ScreenTouched();
  if (col < WindMaxX) {
    ConsoleRunCell = cells + col * 2;
    ConsoleRunEnd = cells + WindMaxX * 2;
  } else {
    ConsoleRunStop();
  }
  CountPaintAsk();
}

// Controls and text outside a run, the window's edges, the video BIOS.
void ConsoleWriteOutsideRun(uint8_t ch) {
  uint8_t col, row;
  BiosGetCursor(col, row);
  // A cursor left outside the window (after the window shrank) writes from its edge.
  if (col < WindMinX) col = WindMinX;
  if (col > WindMaxX) col = WindMaxX;
  if (row < WindMinY) row = WindMinY;
  if (row > WindMaxY) row = WindMaxY;
  switch (ch) {
    case 7:
      TheConsole->Tone(800, 100);
      return;
    case 8:
      if (col > WindMinX) col--;
      break;
    case 10:
      LineFeed(row);
      break;
    case 13:
      col = WindMinX;
      break;
    default:
      PutCell(col, row, ch);
      if (++col > WindMaxX) {
        col = WindMinX;
        LineFeed(row);
      }
  }
  ConsoleRunFrom(col, row);
}
}  // namespace

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > ScreenColumns || y2 > ScreenRowsMax || x1 > x2 || y1 > y2) return;
  WindMinX = static_cast<uint8_t>(x1 - 1);
  WindMinY = static_cast<uint8_t>(y1 - 1);
  WindMaxX = static_cast<uint8_t>(x2 - 1);
  WindMaxY = static_cast<uint8_t>(y2 - 1);
  ConsoleRunStop();
  GotoXY(1, 1);
}

void ClrScr() {
  Bios(0x06, 0, static_cast<uint16_t>(TextAttr << 8),
       static_cast<uint16_t>((WindMinY << 8) | WindMinX),
       static_cast<uint16_t>((WindMaxY << 8) | WindMaxX));
  BiosSetCursor(WindMinX, WindMinY);
  TheConsole->ClearedScreen();
}

void ClrEol() {
  uint8_t col, row;
  BiosGetCursor(col, row);
  uint8_t* cell = BiosCell(col, row);
  for (int c = col; c <= WindMaxX; c++, cell += 2) {
    cell[0] = ' ';
    cell[1] = TextAttr;
  }
  ScreenTouched();
}

void GotoXY(int x, int y) {
  int col = x - 1 + WindMinX, row = y - 1 + WindMinY;
  if (x < 1 || y < 1 || col > WindMaxX || row > WindMaxY) return;
  BiosSetCursor(static_cast<uint8_t>(col), static_cast<uint8_t>(row));
}

int WhereX() {
  uint8_t col, row;
  BiosGetCursor(col, row);
  return col - WindMinX + 1;
}

int WhereY() {
  uint8_t col, row;
  BiosGetCursor(col, row);
  return row - WindMinY + 1;
}

void TextColor(uint8_t c) {
  TextAttr = static_cast<uint8_t>((TextAttr & 0x70) | (c & 0x0F) | ((c & 0xF0) ? 0x80 : 0));
}

void TextBackground(uint8_t c) {
  TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | ((c & 7) << 4));
}

namespace {
// Controls, the window's edges, a cursor outside the window, the video BIOS.
void WriteUncommonChar(uint8_t ch) {
  TheConsole->Text(ch);
  ClockSpend(ConsoleCharNs);
  ClockProgress();
  // A line's end in a run, whose cell is the cursor's, inside the window.
  uint8_t* cell = ConsoleRunCell;
  if (!cell) return ConsoleWriteOutsideRun(ch);
  if (ch == 13) {
    ConsoleRunCell = cell - (BiosCursorCol - WindMinX) * 2;
    BiosCursorCol = WindMinX;
    ScreenTouched();
    return CountPaintAsk();
  }
  if (ch == 10) return ConsoleRunToNextRow(BiosCursorCol);
  // At the window's right edge.
  if (ch > 13 && cell == ConsoleRunEnd && ConsoleWritesCells()) {
    cell[0] = ch;
    cell[1] = TextAttr;
    return ConsoleRunToNextRow(WindMinX);
  }
  ConsoleWriteOutsideRun(ch);
}
}  // namespace

// Most characters are text written inside the window short of its right
// edge (the run): one cell, one step right. Through the video BIOS that is
// the same cell write, done here while nothing has hooked INT 10h.
void ConsoleWriteChar(uint8_t ch) {
  uint8_t* c = ConsoleRunCell;
  if (ch <= 13 || c == ConsoleRunEnd || !ConsoleWritesCells()) return WriteUncommonChar(ch);
  c[0] = ch;
  c[1] = TextAttr;
  ConsoleRunCell = c + 2;
  BiosCursorCol++;
  ClockSpend(ConsoleCharNs);
  ClockProgress();  // a program that writes is not idle
  // The caller's text the console takes in its run without a call, the rest
  // as it wants it.
  HostConsole* console = TheConsole;
  bool mirrored = ConsoleMirroring > 0;
  if (!(mirrored && console->textRun.Put(static_cast<char>(ch))) &&
      (!mirrored || console->takesCallersText))
    console->Text(ch);
  ScreenTouched();
  CountPaintAsk();
}

void ConsoleWriteMirroredChar(uint8_t ch) {
  ConsoleMirroring++;
  ConsoleWriteChar(ch);
  ConsoleMirroring--;
}

void ConsoleWrite(const PString& s) {
  for (int i = 0; i < s.Length(); i++) ConsoleWriteChar(static_cast<uint8_t>(s[i]));
}

void ConsoleWriteLn(const PString& s) {
  ConsoleWrite(s);
  ConsoleWriteChar(13);
  ConsoleWriteChar(10);
}

bool KeyPressed() {
  ClockSpend(CallNs);
  return CrtPendingScan != 0 || KeyboardLook();
}

char ReadKey() {
  ClockSpend(CallNs);
  if (CrtPendingScan) {
    char k = static_cast<char>(CrtPendingScan);
    CrtPendingScan = 0;
    return k;
  }
  while (!KeyboardHasKey()) HostIdle(100);
  uint16_t k = KeyboardTake();
  uint8_t ascii = k & 0xFF;
  if (ascii == 0) CrtPendingScan = static_cast<uint8_t>(k >> 8);
  return static_cast<char>(ascii);
}

void ConsoleReadLn(PString& line, int maxLen) {
  line = PString();
  TheConsole->Present(true);
  for (;;) {
    char k = ReadKey();
    if (k == 0) {
      ReadKey();  // an extended key has no place in a line
      continue;
    }
    if (k == 13) break;
    if (k == 8) {
      if (line.Length()) {
        line.Truncate(line.Length() - 1);
        ConsoleWriteChar(8);
        ConsoleWriteChar(' ');
        ConsoleWriteChar(8);
      }
      continue;
    }
    if (static_cast<uint8_t>(k) < 32 || line.Length() >= maxLen) continue;
    line += k;
    ConsoleWriteChar(static_cast<uint8_t>(k));
  }
  ConsoleWriteChar(13);
  ConsoleWriteChar(10);
}

void Delay(uint32_t ms) { ClockDelay(ms); }

void Sound(uint16_t hz) {
  soundHz = hz;
  soundSince = TheClock->Millis();
}

void NoSound() {
  if (soundHz) TheConsole->Tone(soundHz, static_cast<uint32_t>(TheClock->Millis() - soundSince));
  soundHz = 0;
}

void TwoToneBeep() {
  Sound(800);
  Delay(150);
  NoSound();
  Sound(600);
  Delay(100);
  NoSound();
}

bool ConsoleLost() { return TheConsole->Lost(); }

void ConsoleLostCheck() {
  if (!ConsoleLostHandler || !TheConsole->Lost()) return;
  void (*handler)() = ConsoleLostHandler;
  ConsoleLostHandler = nullptr;
  handler();
}

void CrtReset() {
  ConsoleLostHandler = nullptr;
  DirectVideo = true;
  TextAttr = 0x07;
  CrtPendingScan = 0;
  paintAskIn = CharsPerPaintAsk;
  soundHz = 0;
  WindMinX = WindMinY = 0;
  WindMaxX = ScreenColumns - 1;
  WindMaxY = ScreenRowsMax - 1;
  ConsoleRunStop();
}

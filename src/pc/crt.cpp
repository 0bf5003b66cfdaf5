/*
 * Text output, keyboard input and sound for the local console. Each written character is reported
 * to the console object, then acted on at the BIOS cursor, clamped to the window, and stored in
 * text memory directly or through interrupt 10h. The cursor position is kept by the BIOS, not
 * here, so the functions fetch and store it around their work. Line input is built from ReadKey
 * and echoes through ConsoleWriteChar.
 */
#include "pc/crt.h"

#include <algorithm>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/hostif.h"

bool DirectVideo = true;
int ConsoleMirroring = 0;
uint8_t TextAttr = 0x07;
void (*ConsoleLostHandler)() = nullptr;
uint8_t WindMinX = 0, WindMinY = 0, WindMaxX = ScreenColumns - 1, WindMaxY = ScreenRowsMax - 1;

namespace {
uint8_t pendingScan = 0;  // the scan code an extended key reads as next
uint16_t soundHz = 0;
uint64_t soundSince = 0;

// Going through Intr charges a call's time and honours a replaced vector 10h.
void Bios(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx) {
  Regs r;
  r.ax = static_cast<uint16_t>((ah << 8) | al);
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  Intr(0x10, r);
}

uint8_t* Cell(uint8_t col, uint8_t row) { return TextScreen() + (row * ScreenColumns + col) * 2; }

// Into text memory, or through the video BIOS.
void PutCell(uint8_t col, uint8_t row, uint8_t ch) {
  if (DirectVideo) {
    uint8_t* c = Cell(col, row);
    c[0] = ch;
    c[1] = TextAttr;
  } else {
    // Service 09h writes at the cursor without advancing it, so the cursor is placed first;
    // ConsoleWriteChar moves it on afterwards.
    BiosSetCursor(col, row);
    Bios(0x09, ch, TextAttr, 1, 0);
  }
}

// The window scrolls up through the video BIOS (0 lines: blanks it), for
// direct video too.
void ScrollWindowUp(uint8_t lines) {
  // BH carries the attribute for the blanked lines, CX the top left corner and DX the bottom
  // right, row in the high byte.
  Bios(0x06, lines, static_cast<uint16_t>(TextAttr << 8),
       static_cast<uint16_t>((WindMinY << 8) | WindMinX),
       static_cast<uint16_t>((WindMaxY << 8) | WindMaxX));
}

void LineFeed(uint8_t& row) {
  if (row < WindMaxY)
    row++;
  else
    ScrollWindowUp(1);
}
}  // namespace

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > ScreenColumns || y2 > ScreenRowsMax || x1 > x2 || y1 > y2) return;
  WindMinX = static_cast<uint8_t>(x1 - 1);
  WindMinY = static_cast<uint8_t>(y1 - 1);
  WindMaxX = static_cast<uint8_t>(x2 - 1);
  WindMaxY = static_cast<uint8_t>(y2 - 1);
  GotoXY(1, 1);
}

void ClrScr() {
  ScrollWindowUp(0);
  BiosSetCursor(WindMinX, WindMinY);
  TheConsole->ClearedScreen();
}

// These four are BIOS calls in the Crt unit, and cost the time of one.
void ClrEol() {
  ClockSpend(CallNs);
  uint8_t col, row;
  BiosGetCursor(col, row);
  uint8_t* cell = Cell(col, row);
  for (int c = col; c <= WindMaxX; c++, cell += 2) {
    cell[0] = ' ';
    cell[1] = TextAttr;
  }
}

void GotoXY(int x, int y) {
  ClockSpend(CallNs);
  int col = x - 1 + WindMinX, row = y - 1 + WindMinY;
  // With WindMinX = 10, x = 1 gives column 10. The call's time is spent even when the position is
  // refused.
  if (x < 1 || y < 1 || col > WindMaxX || row > WindMaxY) return;
  BiosSetCursor(static_cast<uint8_t>(col), static_cast<uint8_t>(row));
}

int WhereX() {
  ClockSpend(CallNs);
  uint8_t col, row;
  BiosGetCursor(col, row);
  return col - WindMinX + 1;
}

int WhereY() {
  ClockSpend(CallNs);
  uint8_t col, row;
  BiosGetCursor(col, row);
  return row - WindMinY + 1;
}

void TextColor(uint8_t c) {
  // Keeps the background bits: with TextAttr 0x17, a colour of 0x1E gives 0x10 | 0x0E | 0x80 =
  // 0x9E.
  TextAttr = static_cast<uint8_t>((TextAttr & 0x70) | (c & 0x0F) | ((c & 0xF0) ? 0x80 : 0));
}

void TextBackground(uint8_t c) {
  TextAttr = static_cast<uint8_t>((TextAttr & 0x8F) | ((c & 7) << 4));
}

// The console shows the character, and it is asked to paint: it paints
// when its own time for a paint has come.
void ConsoleWriteChar(uint8_t ch) {
  ClockSpend(ConsoleCharNs);
  ClockProgress();  // a program that writes is not idle
  TheConsole->Text(ch, ConsoleMirroring > 0);
  uint8_t col, row;
  BiosGetCursor(col, row);
  // A cursor left outside the window (after the window shrank) writes from its edge.
  col = std::clamp(col, WindMinX, WindMaxX);
  row = std::clamp(row, WindMinY, WindMaxY);
  switch (ch) {
    case 7:
      // BEL returns early, so no cursor is stored and no paint is asked for.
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
      // Wrapping happens as soon as the last column is filled, so a character in the window's
      // bottom right corner scrolls it at once.
      if (++col > WindMaxX) {
        col = WindMinX;
        LineFeed(row);
      }
  }
  BiosSetCursor(col, row);
  TheConsole->Present(false);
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
  return pendingScan != 0 || KeyboardLook();
}

char ReadKey() {
  ClockSpend(CallNs);
  if (pendingScan) {
    char k = static_cast<char>(pendingScan);
    pendingScan = 0;
    return k;
  }
  while (!KeyboardHasKey()) HostIdle(100);
  uint16_t k = KeyboardTake();
  uint8_t ascii = k & 0xFF;
  // A low byte of 0 marks an extended key: 0x3B00 returns 0 now and 0x3B on the next call.
  if (ascii == 0) pendingScan = static_cast<uint8_t>(k >> 8);
  return static_cast<char>(ascii);
}

void ConsoleReadLn(PString& line, int maxLen) {
  line = PString();
  TheConsole->Present(true);
  for (;;) {
    char k = ReadKey();
    if (k == 0) {
      // Left unread, the scan code would come back as an ordinary character, 0x3B as a semicolon.
      ReadKey();  // an extended key has no place in a line
      continue;
    }
    if (k == 13) break;
    if (k == 8) {
      if (line.Length()) {
        line.Truncate(line.Length() - 1);
        // Backspace only moves left, so a blank overwrites the character and a second backspace
        // returns to its place.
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
  // A tone begun by Sound reaches the console only here, once its length is known.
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
  // Cleared before the call, so a handler that itself reaches this check is not entered again.
  ConsoleLostHandler = nullptr;
  handler();
}

// Resets only this unit's variables; text memory and the BIOS cursor stay as they are.
void CrtReset() {
  ConsoleLostHandler = nullptr;
  ConsoleMirroring = 0;
  DirectVideo = true;
  TextAttr = 0x07;
  pendingScan = 0;
  soundHz = 0;
  WindMinX = WindMinY = 0;
  WindMaxX = ScreenColumns - 1;
  WindMaxY = ScreenRowsMax - 1;
}

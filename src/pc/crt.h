// The PC console: the Crt-style text operations the door uses for its local
// side, over the text screen, through the BIOS or straight into text memory.
#pragma once
#include <cstdint>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/pstring.h"

// Write straight into text memory (set) or through the video BIOS (clear).
extern bool DirectVideo;
extern uint8_t TextAttr;
// Window, 0-based inclusive screen coordinates.
extern uint8_t WindMinX, WindMinY, WindMaxX, WindMaxY;

// 1-based screen coordinates; an invalid window is ignored. Homes the cursor.
void Window(int x1, int y1, int x2, int y2);
void ClrScr();
void ClrEol();
// Window-relative, 1-based; a position outside the window is ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();
// Bits 0-3 colour, any of bits 4-7 blink; the background takes bits 0-2.
void TextColor(uint8_t c);
void TextBackground(uint8_t c);

// Writes with BEL (speaker), BS (left, no erase), LF (down, scrolling in the
// window) and CR acting; text wraps at the window's right edge.
inline void ConsoleWriteChar(uint8_t ch);
// The same for text the caller is also sent, as if ConsoleMirroring were
// raised around it: the door's every paged character.
inline void ConsoleWriteMirroredChar(uint8_t ch);
// Every case but the common one, and the console's paint when due.
void ConsoleWriteCharAnyCase(uint8_t ch);
void ConsoleTextAnyCase(uint8_t ch);
void ConsoleWriteMirroredAnyCase(uint8_t ch);
void ConsoleMirroredTextAnyCase(uint8_t ch);
void ConsoleAskForPaint();
void ConsoleWrite(const PString& s);
void ConsoleWriteLn(const PString& s);
inline void ConsoleWriteLn() { ConsoleWriteLn(PString()); }

extern uint8_t CrtPendingScan;  // the scan code an extended key reads as next
inline bool KeyPressed() {
  return CrtPendingScan != 0 || KeyboardHasKey() || (ClockNothingNew(), false);
}
// Waits for a key; an extended key reads as 0, then its scan code.
char ReadKey();
// Line input with echo (BS edits, Enter ends), at most maxLen characters.
void ConsoleReadLn(PString& line, int maxLen);

// The sysop's console has gone (its terminal hung up).
bool ConsoleLost();
// What the program does about a lost console: called once, from the first
// wait after the loss (a program that cannot end for a while, swapped out,
// takes it away and calls ConsoleLostCheck once it can).
extern void (*ConsoleLostHandler)();
void ConsoleLostCheck();

void Delay(uint32_t ms);
void Sound(uint16_t hz);
void NoSound();
// The toolkit's two-tone beep: 800 Hz for 150 ms, then 600 Hz for 100 ms.
void TwoToneBeep();

void CrtReset();

// The console paints every few tens of milliseconds while the door writes;
// asking it after every character costs more than the painting. It is
// asked at every 32nd character written.
constexpr uint8_t CrtCharsPerPaintAsk = 32;
extern uint8_t CrtPaintAskIn;  // characters until the next ask
// A character written: the ask when it is due.
[[gnu::always_inline]] inline void ConsoleCountPaintAsk() {
  if (--CrtPaintAskIn == 0) [[unlikely]]
    ConsoleAskForPaint();
}

// The console writes its cells itself: straight into text memory, or
// through the video BIOS while nothing has hooked INT 10h.
inline bool ConsoleWritesCells() { return VideoBiosInPlace() || DirectVideo; }

// Most characters are text written inside the window short of its right
// edge (the run): one cell, one step right. Through the video BIOS that is
// the same cell write, done here while nothing has hooked INT 10h.
// Mirrored: the text is the caller's, and ConsoleMirroring is raised only
// for the uncommon cases. WritesCells: ConsoleWritesCells is known to hold,
// in a loop that found it so and in which nothing hooks INT 10h. Text: ch
// is known to be no control.
template <bool Mirrored, bool WritesCells = false, bool Text = false>
[[gnu::always_inline]] inline void ConsoleWriteCharAs(uint8_t ch) {
  uint8_t* c = ConsoleRunCell;
  bool anyCase =
      (!Text && ch <= 13) || c == ConsoleRunEnd || !(WritesCells || ConsoleWritesCells());
  if (anyCase) [[unlikely]] {
    if (Mirrored) return ConsoleWriteMirroredAnyCase(ch);
    return ConsoleWriteCharAnyCase(ch);
  }
  c[0] = ch;
  c[1] = TextAttr;
  ConsoleRunCell = c + 2;
  BiosCursorCol++;
  ClockSpend(ConsoleCharNs);
  ClockProgress();  // a program that writes is not idle
  bool taken = (Mirrored || ConsoleMirroring > 0) && TheConsole->textRun.Put(static_cast<char>(ch));
  if (!taken) [[unlikely]] {
    if (Mirrored)
      ConsoleMirroredTextAnyCase(ch);
    else
      ConsoleTextAnyCase(ch);
  }
  ScreenTouched();
  ConsoleCountPaintAsk();
}

inline void ConsoleWriteChar(uint8_t ch) { ConsoleWriteCharAs<false>(ch); }
inline void ConsoleWriteMirroredChar(uint8_t ch) { ConsoleWriteCharAs<true>(ch); }

// The PC text screen as terminal bytes: only the cells that changed since
// the last paint, code page 437 glyphs as UTF-8, attributes as SGR.
#pragma once
#include <cstdint>
#include <string>

#include "pc/bios.h"

// One picture of the PC screen as the renderer sees it.
struct ConsoleFrame {
  uint8_t cells[ScreenColumns * ScreenRowsMax * 2] = {};
  uint8_t cursorCol = 0, cursorRow = 0;
  bool cursorShown = true;
};

// What the terminal shows now, as far as the renderer knows.
struct PaintState {
  bool valid = false;  // false: contents unknown, the next paint is a full one
  ConsoleFrame shown;
  int termCol = -1, termRow = -1;                  // terminal cursor, -1 unknown
  int attr = -1;                                   // attribute the terminal draws with, -1 unknown
  int cursorShown = -1;                            // -1 unknown
  int rows = ScreenRowsMax, cols = ScreenColumns;  // the part of the terminal we may use
};

// Appends to out the bytes that turn the terminal from st into f (only the
// cells that changed) and updates st.
void RenderFrame(PaintState& st, const ConsoleFrame& f, std::string& out);
// The 0-based index of the last row that is not blank, -1 when all are blank.
int LastUsedRow(const ConsoleFrame& f);
// Appends the move of the terminal's cursor to 0-based column c, row r.
void CursorTo(std::string& out, int c, int r);

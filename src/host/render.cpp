/*
 * Turns a PC text screen into the terminal bytes that bring the terminal from its last known
 * picture to a new one. RenderFrame compares each usable cell with the copy in PaintState, and for
 * one that differs moves the cursor, sets the attribute and writes the glyph. The move and
 * attribute helpers read and update that same state, so bytes sent to the terminal by another
 * route make it wrong unless valid is cleared.
 */
#include "host/render.h"

#include <algorithm>

#include "host/cp437.h"

namespace {

void AppendNum(std::string& out, int n) { out += std::to_string(n); }

// PC colour order (blue before red) to ANSI order (red before blue).
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Bright colours use the 90 range: 12 gives 90 + AnsiColour[4] = 91.
int FgCode(int fg) { return fg < 8 ? 30 + AnsiColour[fg] : 90 + AnsiColour[fg - 8]; }
int BgCode(int bg) { return 40 + AnsiColour[bg]; }

void SetAttr(PaintState& st, int a, std::string& out) {
  if (st.attr == a) return;
  std::string p;
  auto add = [&p](int code) {
    if (!p.empty()) p += ';';
    p += std::to_string(code);
  };
  int fg = a & 15, bg = (a >> 4) & 7;
  bool blink = a & 0x80;
  if (st.attr < 0) {
    add(0);
    add(FgCode(fg));
    add(BgCode(bg));
    if (blink) add(5);
  } else {
    // Attributes that differ do so in at least one of these three parts, so the list is never
    // empty; an empty one would reset everything. From 0x07 to 0x1F it sends 97;44.
    if ((st.attr & 15) != fg) add(FgCode(fg));
    if (((st.attr >> 4) & 7) != bg) add(BgCode(bg));
    if (((st.attr & 0x80) != 0) != blink) add(blink ? 5 : 25);
  }
  out += "\x1b[";
  out += p;
  out += 'm';
  st.attr = a;
}

// Lets a space of attribute 0x17 go out while 0x1F is set, as both have background 1.
bool BlankGlyph(uint8_t ch) { return ch == 0 || ch == 0x20 || ch == 0xFF; }

}  // namespace

void CursorTo(std::string& out, int c, int r) {
  if (c == 0 && r == 0) {
    out += "\x1b[H";
    return;
  }
  out += "\x1b[";
  AppendNum(out, r + 1);
  // Terminal positions count from 1 and a missing column means 1, so column 0 of row 4 is just 5H.
  if (c != 0) {
    out += ';';
    AppendNum(out, c + 1);
  }
  out += 'H';
}

namespace {

void MoveTo(PaintState& st, const ConsoleFrame& f, int c, int r, std::string& out) {
  if (st.termRow == r && st.termCol == c) return;
  if (st.termRow == r && st.termCol >= 0) {
    int gap = c - st.termCol;
    if (gap > 0) {
      std::string csi = "\x1b[";
      if (gap > 1) csi += std::to_string(gap);
      csi += 'C';
      // Cells in between are unchanged; writing them again is often shorter.
      std::string again;
      // Three plain letters take 3 bytes against 4 for the move; four letters tie, and the move
      // wins.
      bool same = true;
      for (int x = st.termCol; x < c && same; x++) {
        const uint8_t* cell = &f.cells[(r * ScreenColumns + x) * 2];
        if (cell[1] != st.attr)
          same = false;
        else
          again += Cp437ToUtf8(cell[0]);
      }
      out += (same && again.size() < csi.size()) ? again : csi;
    } else if (c == 0) {
      out += '\r';
    } else {
      out += "\x1b[";
      if (-gap > 1) AppendNum(out, -gap);
      out += 'D';
    }
  } else if (st.termRow >= 0 && r == st.termRow + 1 && c == 0) {
    // Needs only the row, so it also serves after a full last column.
    out += "\r\n";
  } else {
    CursorTo(out, c, r);
  }
  st.termCol = c;
  st.termRow = r;
}

}  // namespace

void RenderFrame(PaintState& st, const ConsoleFrame& f, std::string& out) {
  int rows = std::clamp(st.rows, 1, ScreenRowsMax);
  int cols = std::clamp(st.cols, 1, ScreenColumns);
  if (!f.cursorShown && st.cursorShown != 0) {
    out += "\x1b[?25l";
    st.cursorShown = 0;
  }
  bool full = !st.valid;
  if (full) {
    // Attributes are reset first so that the erase leaves the default background.
    out += "\x1b[0m\x1b[H\x1b[2J";
    st.attr = -1;
    st.termCol = 0;
    st.termRow = 0;
  }
  for (int r = 0; r < rows; r++) {
    for (int c = 0; c < cols; c++) {
      int i = (r * ScreenColumns + c) * 2;
      uint8_t ch = f.cells[i], a = f.cells[i + 1];
      if (!full && ch == st.shown.cells[i] && a == st.shown.cells[i + 1]) continue;
      MoveTo(st, f, c, r, out);
      // A blank shows only its background.
      if (!(BlankGlyph(ch) && st.attr >= 0 && (st.attr & 0x70) == (a & 0x70))) SetAttr(st, a, out);
      out += Cp437ToUtf8(ch);
      // After the last column the terminal's cursor position is uncertain
      // (pending wrap), so the next move is absolute.
      st.termCol = c + 1 >= ScreenColumns ? -1 : c + 1;
    }
  }
  // The cursor goes to its place last, since painting moves it.
  if (f.cursorShown) {
    MoveTo(st, f, std::min<int>(f.cursorCol, cols - 1), std::min<int>(f.cursorRow, rows - 1), out);
    if (st.cursorShown != 1) {
      out += "\x1b[?25h";
      st.cursorShown = 1;
    }
  }
  // Cells beyond rows and cols are recorded too, so enlarging that area needs valid cleared.
  st.shown = f;
  st.valid = true;
}

int LastUsedRow(const ConsoleFrame& f) {
  for (int r = ScreenRowsMax - 1; r >= 0; r--)
    for (int c = 0; c < ScreenColumns; c++) {
      const uint8_t* cell = &f.cells[(r * ScreenColumns + c) * 2];
      if (!BlankGlyph(cell[0]) || (cell[1] & 0x70) != 0) return r;
    }
  return -1;
}

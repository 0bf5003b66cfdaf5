/*
 * Plays the door's bytes into a grid of cells, moving a cursor that stays in place between calls.
 * A sequence cut off at the end of the bytes is dropped, so each call needs whole sequences.
 */
#include "caller_screen.h"

#include <cstdlib>

void CallerScreen::Feed(const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); i++) {
    char c = bytes[i];
    if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) >= 0x20 &&
             static_cast<unsigned char>(bytes[j]) <= 0x3F)
        j++;
      if (j >= bytes.size()) return;
      std::string params = bytes.substr(i + 2, j - i - 2);
      char final = bytes[j];
      int first = params.empty() ? 0 : std::atoi(params.c_str());
      size_t semi = params.find(';');
      int second = semi == std::string::npos ? 0 : std::atoi(params.c_str() + semi + 1);
      if (final == 'f' || final == 'H') {
        // A missing number counts as 1: ESC[5H goes to row 5, column 1.
        row = first ? first : 1;
        col = second ? second : 1;
      } else if (final == 'K') {
        // From column 71 on, 81 - 71 = 10 blanks keep the row 80 wide.
        rows[row - 1].replace(col - 1, std::string::npos, std::string(81 - col, ' '));
      } else if (final == 'J' && first == 2) {
        for (auto& r : rows) r.assign(80, ' ');
      }
      i = j;
    } else if (c == '\r') {
      col = 1;
    } else if (c == '\n') {
      if (row < 25) row++;
    } else if (c == '\b') {
      if (col > 1) col--;
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      if (col <= 80) rows[row - 1][col - 1] = c;
      // At column 80 the cursor stays, so further characters overwrite the last cell.
      if (col < 80) col++;
    }
  }
}

std::string CallerScreen::Row(int r) const {
  std::string s = rows[r - 1];
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The caller's screen as a standard terminal shows it, built from the bytes
// the door sent: text, CR, LF, BS, cursor moves (f and H), erases (K and 2J,
// which leaves the cursor where it is). Colours and other sequences are
// ignored. 80 x 25, rows and columns 1-based.
#pragma once
#include <string>
#include <vector>

struct CallerScreen {
  std::vector<std::string> rows = std::vector<std::string>(25, std::string(80, ' '));
  int row = 1, col = 1;

  void Feed(const std::string& bytes);
  // A row without its trailing blanks.
  std::string Row(int r) const;
};

// The local ANSI interpreter on what a file or the door may write. Input: a
// piece length byte, then the text. The text is interpreted once in pieces
// of that length and once in the longest pieces a call takes: a sequence
// split across calls must come out the same.
#include <cstring>
#include <string_view>
#include <vector>

#include "door/localansi.h"
#include "harness.h"
#include "pc/bios.h"
#include "pc/crt.h"

namespace {
struct Picture {
  std::vector<uint8_t> cells;
  int x, y;
  bool operator==(const Picture&) const = default;
};

Picture Interpret(std::string_view text, size_t piece) {
  FuzzReset();
  Window(1, 1, 80, 24);  // the session's window above the status line
  LocalAnsiReset();
  for (size_t at = 0; at < text.size(); at += piece) {
    LocalAnsiWrite(PString(text.substr(at, piece)));
    FuzzCheck(WhereX() >= 1 && WhereX() <= 80 && WhereY() >= 1 && WhereY() <= 24,
              "cursor inside the window");
  }
  const uint8_t* screen = TextScreen();
  return {std::vector<uint8_t>(screen, screen + ScreenColumns * ScreenRowsMax * 2), WhereX(),
          WhereY()};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = data[0] % 255 + 1;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Picture pieces = Interpret(text, piece);
  if (piece == 255) return 0;
  FuzzCheck(Interpret(text, 255) == pieces, "a sequence split across calls acts the same");
  return 0;
}

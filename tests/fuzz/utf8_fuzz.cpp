// A UTF-8 caller's line: code page 437 out as UTF-8 and back, and whatever a
// terminal sends decoded to code page 437. Input: the bytes.
#include <string>
#include <string_view>

#include "harness.h"
#include "host/cp437.h"

namespace {
// The plain ASCII of a text, without the "?" a broken character becomes.
std::string Ascii(std::string_view s) {
  std::string r;
  for (char c : s)
    if (static_cast<uint8_t>(c) < 0x80 && c != '?') r += c;
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The door's bytes reach a UTF-8 terminal and are read back the same.
  std::string wire, back;
  for (char c : in) AppendCallerUtf8(static_cast<uint8_t>(c), wire);
  Utf8ToCp437 dec;
  for (char c : wire) dec.Feed(static_cast<uint8_t>(c), back);
  FuzzCheck(back == in, "code page 437 through UTF-8 and back");

  // From the terminal: only ASCII typed as ASCII reaches the door below 80h,
  // so no sequence can turn into a control code.
  std::string typed;
  Utf8ToCp437 key;
  for (char c : in) key.Feed(static_cast<uint8_t>(c), typed);
  FuzzCheck(Ascii(typed) == Ascii(in), "only typed ASCII comes out as ASCII");
  return 0;
}

// The sysop's terminal's keys as PC keys: Alt+letter, the cursor and
// function keys as 0 and a scan code, UTF-8 as code page 437.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PcKey {
  uint8_t ascii = 0, scan = 0;
  bool operator==(const PcKey&) const = default;
};

// Turns terminal input bytes into PC keys. Bytes of an escape sequence that
// is not complete wait; a lone ESC becomes the Esc key after EscTimeoutMs
// without a further byte.
class KeyDecoder {
 public:
  static constexpr uint64_t EscTimeoutMs = 50;
  void Feed(const uint8_t* data, size_t n, uint64_t nowMs, std::vector<PcKey>& out);
  // Delivers a held sequence once its pause has passed.
  void Tick(uint64_t nowMs, std::vector<PcKey>& out);
  bool Holding() const { return !held_.empty(); }

 private:
  void Decode(bool timedOut, std::vector<PcKey>& out);
  std::string held_;
  uint64_t heldSince_ = 0;
};

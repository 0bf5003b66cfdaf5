// The sysop's terminal keys: escape sequences of any terminal, UTF-8, junk.
// Input: a byte that sets the piece length and the pause between pieces,
// then the bytes the terminal sends. Bytes that arrive in pieces without a
// pause must give the same keys as all at once.
#include <algorithm>
#include <string_view>
#include <vector>

#include "harness.h"
#include "host/keydecoder.h"

namespace {
std::vector<PcKey> Decode(std::string_view in, size_t piece, uint64_t pauseMs) {
  KeyDecoder d;
  std::vector<PcKey> keys;
  uint64_t now = 1000;
  for (size_t at = 0; at < in.size(); at += piece, now += pauseMs)
    d.Feed(reinterpret_cast<const uint8_t*>(in.data() + at), std::min(piece, in.size() - at), now,
           keys);
  d.Tick(now + KeyDecoder::EscTimeoutMs, keys);
  FuzzCheck(!d.Holding(), "nothing held once the pause has passed");
  return keys;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = (data[0] & 15) + 1;
  uint64_t pauseMs = (data[0] >> 4) * 10;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<PcKey> whole = Decode(in, in.size() + 1, 0);
  FuzzCheck(Decode(in, piece, 0) == whole, "pieces without a pause give the keys of the whole");
  if (pauseMs) Decode(in, piece, pauseMs);
  return 0;
}

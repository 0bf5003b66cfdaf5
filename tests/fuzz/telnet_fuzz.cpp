// Telnet on the caller's line: what any client (or anything that connects)
// sends. Input: a piece-length byte, then the client's bytes. Pieces give
// what the whole gives; every answer is one short reply to one request, so
// two ends never loop; and the same bytes as the caller's typing, escaped
// for the wire, come out as they went in.
#include <string>
#include <string_view>

#include "harness.h"
#include "host/telnet.h"

namespace {
struct Decoded {
  std::string data, replies;
};

Decoded Feed(std::string_view in, size_t piece) {
  TelnetCodec codec;
  Decoded d;
  for (size_t at = 0; at < in.size(); at += piece) {
    std::string_view p = in.substr(at, piece);
    codec.Feed(reinterpret_cast<const uint8_t*>(p.data()), p.size(), d.data, d.replies);
  }
  return d;
}

bool OnlyReplies(const std::string& r) {
  if (r.size() % 3 != 0) return false;
  for (size_t i = 0; i < r.size(); i += 3) {
    uint8_t verb = static_cast<uint8_t>(r[i + 1]);
    if (static_cast<uint8_t>(r[i]) != Telnet::Iac || verb < Telnet::Will) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = data[0] % 16 + 1;
  std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);

  Decoded whole = Feed(in, in.size() + 1);
  Decoded pieces = Feed(in, piece);
  FuzzCheck(pieces.data == whole.data && pieces.replies == whole.replies,
            "pieces act as the whole");
  FuzzCheck(OnlyReplies(whole.replies), "answers are option replies");
  FuzzCheck(whole.replies.size() <= in.size(), "no more answers than requests");

  // As typing: a NUL right after CR is the telnet form of a bare CR.
  std::string wire, expected;
  for (size_t i = 0; i < in.size(); i++) {
    TelnetCodec::Escape(static_cast<uint8_t>(in[i]), wire);
    if (!(in[i] == '\0' && i > 0 && in[i - 1] == '\r')) expected += in[i];
  }
  Decoded typed = Feed(wire, wire.size() + 1);
  FuzzCheck(typed.data == expected && typed.replies.empty(), "escaped bytes come through as typed");
  return 0;
}

// Telnet (RFC 854/855) on the caller's line, as a pure codec: bytes from the
// client in, the caller's bytes and the answers to send back out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace Telnet {
constexpr uint8_t Se = 240, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254, Iac = 255;
constexpr uint8_t Binary = 0, Echo = 1, Sga = 3, Naws = 31, Linemode = 34;
}  // namespace Telnet

class TelnetCodec {
 public:
  TelnetCodec() { us_[Telnet::Echo] = us_[Telnet::Sga] = true; }
  // What the door says when a client connects: it echoes, it will not send
  // go-ahead, and the client should send each key as it is typed.
  static std::string Offer();
  // Takes bytes from the client; appends the caller's bytes to data and the
  // answers for the client to replies.
  void Feed(const uint8_t* in, size_t n, std::string& data, std::string& replies);
  // One byte for the client, IAC doubled.
  static void Escape(uint8_t b, std::string& out);

 private:
  enum class State : uint8_t { Data, Cr, Iac, Option, Sub, SubIac };
  void Negotiate(uint8_t verb, uint8_t opt, std::string& replies);
  State state_ = State::Data;
  uint8_t verb_ = 0;
  // Options in force on our side (Offer's two from the start) and on the client's.
  bool us_[256] = {};
  bool him_[256] = {};
};

#include "host/telnet.h"

using namespace Telnet;

namespace {
void Send(std::string& out, uint8_t verb, uint8_t opt) {
  out += static_cast<char>(Iac);
  out += static_cast<char>(verb);
  out += static_cast<char>(opt);
}

// What we do ourselves when asked, and what we let the client do.
bool WeMay(uint8_t opt) { return opt == Echo || opt == Sga || opt == Binary; }
bool HeMay(uint8_t opt) { return opt == Sga || opt == Binary || opt == Naws; }
}  // namespace

std::string TelnetCodec::Offer() {
  std::string s;
  Send(s, Will, Echo);
  Send(s, Will, Sga);
  Send(s, Dont, Linemode);
  return s;
}

void TelnetCodec::Escape(uint8_t b, std::string& out) {
  out += static_cast<char>(b);
  if (b == Iac) out += static_cast<char>(Iac);
}

// Answers only what changes an option's state, so two ends never loop.
void TelnetCodec::Negotiate(uint8_t verb, uint8_t opt, std::string& replies) {
  switch (verb) {
    case Do:
      if (us_[opt]) break;
      us_[opt] = WeMay(opt);
      Send(replies, us_[opt] ? Will : Wont, opt);
      break;
    case Dont:
      if (!us_[opt]) break;
      us_[opt] = false;
      Send(replies, Wont, opt);
      break;
    case Will:
      if (him_[opt]) break;
      him_[opt] = HeMay(opt);
      Send(replies, him_[opt] ? Do : Dont, opt);
      break;
    case Wont:
      if (!him_[opt]) break;
      him_[opt] = false;
      Send(replies, Dont, opt);
      break;
  }
}

void TelnetCodec::Feed(const uint8_t* in, size_t n, std::string& data, std::string& replies) {
  for (size_t i = 0; i < n; i++) {
    uint8_t b = in[i];
    switch (state_) {
      case State::Cr:
        state_ = State::Data;
        if (b == 0) break;  // CR NUL is a CR
        [[fallthrough]];
      case State::Data:
        if (b == Iac) {
          state_ = State::Iac;
        } else {
          data += static_cast<char>(b);
          if (b == '\r') state_ = State::Cr;
        }
        break;
      case State::Iac:
        state_ = State::Data;
        if (b == Iac) {
          data += static_cast<char>(Iac);
        } else if (b >= Will) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == Sb) {
          state_ = State::Sub;
        }
        // Every other command (NOP, GA, AYT, BRK, IP ...) is consumed.
        break;
      case State::Option:
        Negotiate(verb_, b, replies);
        state_ = State::Data;
        break;
      case State::Sub:
        // Window sizes, terminal types ...: none of it is the caller's typing.
        if (b == Iac) state_ = State::SubIac;
        break;
      case State::SubIac:
        state_ = b == Se ? State::Data : State::Sub;
        break;
    }
  }
}

// The caller fields a drop-file reader fills, for comparing whole sessions.
#pragma once
#include <ostream>
#include <string>

struct DropCaller {
  std::string first, last;
  int security, timeLeft;
  long baud;
  int comPort, node;
  bool local;
  int graphics;
  bool ansi;
  long lockedBaud = 0;
  bool operator==(const DropCaller&) const = default;
};

// The fields as the door's session record holds them now.
DropCaller TakenCaller();
std::string PrintCaller(const DropCaller& c);
inline std::ostream& operator<<(std::ostream& o, const DropCaller& c) {
  return o << PrintCaller(c);
}

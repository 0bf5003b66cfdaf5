/*
 * Copies the session's caller fields into a plain value that tests can compare and print.
 */
#include "drop_caller.h"

#include <cstdio>

#include "door/session.h"

DropCaller TakenCaller() {
  const DoorSessionRecord& s = DoorSession;
  // Filled by position, so the order must follow DropCaller's declaration; swapping two int fields
  // such as security and timeLeft would still compile.
  return {s.UserFirstName.Str(),
          s.UserLastName.Str(),
          s.SecurityLevel,
          s.TimeLeft,
          s.BaudRate,
          s.ComPort,
          s.NodeNumber,
          s.LocalMode,
          s.GraphicsMode,
          s.AnsiCapable,
          s.LockedBaud};
}

std::string PrintCaller(const DropCaller& c) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%s|%s sec=%d time=%d baud=%ld com=%d node=%d local=%d gm=%d ansi=%d lock=%ld",
                c.first.c_str(), c.last.c_str(), c.security, c.timeLeft, c.baud, c.comPort, c.node,
                c.local, c.graphics, c.ansi, c.lockedBaud);
  return buf;
}

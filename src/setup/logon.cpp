/*
 * Draws a title box on the local console, asks for a name and writes the caller fields straight
 * into DoorSession, in place of a drop file. ReadDropFile then applies its usual clean-up to them.
 */
#include "setup/logon.h"

#include "door/session.h"
#include "pc/crt.h"
#include "pc/dos.h"
#include "setup/dropfile_common.h"

namespace {
constexpr char TopLeft = '\xDA', TopRight = '\xBF', BottomLeft = '\xC0', BottomRight = '\xD9',
               Horizontal = '\xC4', Vertical = '\xB3';

// One corner, 31 fills and one corner make 33 columns, matching the title row's 31 characters
// between its two bars.
PString Frame(char left, char fill, char right) {
  PString t(left);
  for (int i = 0; i < 31; i++) t += fill;
  return t + right;
}

// Line input from the local keyboard, after the ">" prompt.
PString AskLine() {
  ConsoleWrite(">");
  PString line;
  ConsoleReadLn(line, 255);
  return line;
}
}  // namespace

void LocalLogon() {
  DoorSessionRecord& s = DoorSession;
  int32_t node = ReadNumber(ParamStr(1));
  if (node > 0) s.NodeNumber = static_cast<uint8_t>(node);
  // DoorStartup tests this after the logon and opens no port when it is set.
  s.LocalMode = true;

  ConsoleWriteLn();
  ConsoleWriteLn(Frame(TopLeft, Horizontal, TopRight));
  ConsoleWriteLn(PString(Vertical) + "          Local Logon          " + Vertical);
  ConsoleWriteLn(Frame(BottomLeft, Horizontal, BottomRight));
  ConsoleWriteLn();
  ConsoleWriteLn("Please enter your name below (or leave blank for " + s.SysopFirstName + " " +
                 s.SysopLastName + "):");
  PString name = AskLine();
  if (name.Empty()) {
    SetCut(s.UserFirstName, UpCase(s.SysopFirstName), 30);
    SetCut(s.UserLastName, UpCase(s.SysopLastName), 30);
  } else {
    SplitName(UpCase(name), s.UserFirstName, s.UserLastName);
    // A one-word name brings a second question, asked once: a blank answer leaves the last name
    // empty.
    if (s.UserLastName.Empty()) {
      ConsoleWriteLn("Please enter your last name:");
      SetCut(s.UserLastName, UpCase(AskLine()), 30);
    }
  }
  // Mode 3 is the lowest that ReadDropFile counts as ANSI capable.
  s.GraphicsMode = 3;
  s.TimeLeft = 120;
  s.SecurityLevel = 255;
}

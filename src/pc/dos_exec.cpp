// DOS load-and-execute (function 4Bh): the program a DOS program names is a
// host program, started through the host's processes.
#include <algorithm>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/dos_internal.h"
#include "pc/hostif.h"
#include "pc/memory.h"
#include "pc/pstring.h"

void (*DosChildWatch)() = nullptr;

namespace {
// The ASCIIZ text at p, up to the end of memory.
std::string AsciizAt(FarPtr p) {
  uint32_t at = Linear(p);
  std::string s;
  while (at < MemorySize && Memory[at]) s.push_back(static_cast<char>(Memory[at++]));
  return s;
}

// The command tail at p: a length byte, the text and a CR. A tail of more
// than 126 characters (a host value, passed whole) has the length byte 7Fh,
// which no DOS tail has, and runs to its CR.
std::string CommandTailAt(FarPtr p) {
  uint32_t at = Linear(p);
  uint32_t length = Memory[at++];
  std::string s;
  if (length == DosLongTailMark) {
    while (at < MemorySize && Memory[at] != '\r') s.push_back(static_cast<char>(Memory[at++]));
    return s;
  }
  for (uint32_t i = 0; i < length && at < MemorySize; i++)
    s.push_back(static_cast<char>(Memory[at++]));
  return s;
}

FarPtr FarAt(const uint8_t* p) {
  return {static_cast<uint16_t>(p[2] | (p[3] << 8)), static_cast<uint16_t>(p[0] | (p[1] << 8))};
}

// A captured child's output goes through the console output vector, as a DOS
// program's would.
void ThroughInt29(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) {
    Regs r;
    r.ax = static_cast<uint8_t>(bytes[i]);
    Intr(0x29, r);
  }
  TheConsole->Present(false);
}

// "/C CLS" (or CLS.EXE): the interpreter clears the sysop's terminal. On a PC
// that clear lands in the text memory, so the door's next paint must show a
// clear screen too, not the picture from before the child ran.
bool IsClearScreen(std::string_view tail) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (words.size() < 3) {
    at = tail.find_first_not_of(" \t\r", at);
    if (at == std::string_view::npos) break;
    size_t end = std::min(tail.find_first_of(" \t\r", at), tail.size());
    words.push_back(tail.substr(at, end - at));
    at = end;
  }
  return words.size() == 2 && SameNoCase(words[0], "/C") &&
         (SameNoCase(words[1], "CLS") || SameNoCase(words[1], "CLS.EXE"));
}

// What a PC's CLS asks of the video BIOS: the whole screen blanked in light
// grey on black, the cursor home.
void ClearTextScreen() {
  Regs r;
  r.ax = 0x0600;
  r.bx = 0x0700;
  r.cx = 0x0000;
  r.dx = static_cast<uint16_t>(((ScreenRowsMax - 1) << 8) | (ScreenColumns - 1));
  Intr(0x10, r);
  r = Regs();
  r.ax = 0x0200;
  Intr(0x10, r);
}
}  // namespace

namespace {
// While a child runs, the PC's time passes with the host's, so that the
// watch sees its devices as they are now.
uint64_t childTimeSeen = 0;
void ClockFollowsChild() {
  uint64_t ms = TheClock->Millis();
  ClockHostTimePassed(ms - childTimeSeen);
  childTimeSeen = ms;
}
void WatchChild() {
  ClockFollowsChild();
  if (DosChildWatch) DosChildWatch();
}
}  // namespace

void DosLoadAndExecute(Regs& r, bool outputHooked) {
  DosCallSpend();
  if (r.al() != 0) {
    r.setCarry(true);
    r.ax = 1;
    return;
  }
  std::string path = AsciizAt({r.ds, r.dx});
  std::string tail = CommandTailAt(FarAt(MemAt(r.es, r.bx) + 2));
  DosLoadIntoFreeMemory();
  HostExec exec;
  exec.programPath = path;
  exec.commandTail = tail;
  exec.environment = &EnvStrings();
  exec.output = ThroughInt29;
  // A program that took the console output over wants the child's output;
  // otherwise the child writes to the screen itself, which on the host is
  // the sysop's terminal when the console is one.
  exec.how = outputHooked ? ExecConsole::Captured : ExecConsole::Interactive;
  if (outputHooked) exec.watch = WatchChild;
  childTimeSeen = TheClock->Millis();
  uint16_t err = TheProcesses->Run(exec);
  ClockFollowsChild();
  if (err == 0 && exec.how == ExecConsole::Interactive && TheConsole->TerminalFd() >= 0 &&
      IsClearScreen(tail))
    ClearTextScreen();
  r.setCarry(err != 0);
  if (err) r.ax = err;
}

void DosEndChild() { TheProcesses->EndRunning(); }

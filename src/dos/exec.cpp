#include "dos/exec.h"

#include "host/proc.h"
#include "pc/crt.h"

uint16_t LastDosError = 0;
FarPtr SavedConsoleOutputVector;
uint8_t ConsoleOutputChar = 0;

void (*ExecWatch)() = nullptr;

namespace {
// Set while ExecRedirected runs its child: the child's output is captured
// for the hook. A plain start (the sysop's shell and its CLS) writes to the
// screen itself, which on the host is the sysop's terminal.
bool Redirecting = false;
}  // namespace

void ResizeProgramBlock(FarPtr newEnd) {
  uint16_t paragraphs = static_cast<uint16_t>(newEnd.seg + (newEnd.off != 0 ? 1 : 0) - PspSegment);
  Regs r;
  r.setAh(0x4A);
  r.es = PspSegment;
  r.bx = paragraphs;
  Intr(0x21, r);
  if (!r.carry()) HeapEnd = newEnd;
}

void ConsoleOutputHook(Regs& r) {
  Regs kept = r;
  ConsoleOutputChar = r.al();
  // The local console only: never the caller's line.
  ConsoleWriteChar(ConsoleOutputChar);
  r = kept;
}

void HookConsoleOutput() {
  Regs r;
  r.ax = 0x3529;
  Intr(0x21, r);
  SavedConsoleOutputVector = {r.es, r.bx};
  FarPtr hook = PlaceHandler(ConsoleOutputHook);
  r = Regs();
  r.ax = 0x2529;
  r.ds = hook.seg;
  r.dx = hook.off;
  Intr(0x21, r);
}

void UnhookConsoleOutput() {
  Regs r;
  r.ax = 0x2529;
  r.ds = SavedConsoleOutputVector.seg;
  r.dx = SavedConsoleOutputVector.off;
  Intr(0x21, r);
}

void ExecPlain(std::string_view programPath, std::string_view commandTail) {
  if (Redirecting)
    LastDosError = DosExec(programPath, commandTail, ExecConsole::Captured, ExecWatch);
  else
    LastDosError = DosExec(programPath, commandTail, ExecConsole::Interactive);
}

void ExecRedirected(std::string_view programPath, std::string_view commandTail) {
  FarPtr limit = HeapEnd;
  ResizeProgramBlock(Normalize(HeapPtr));
  HookConsoleOutput();
  Redirecting = true;
  ExecPlain(programPath, commandTail);
  Redirecting = false;
  UnhookConsoleOutput();
  ResizeProgramBlock(limit);
}

void ResetExec() {
  LastDosError = 0;
  SavedConsoleOutputVector = FarPtr();
  ConsoleOutputChar = 0;
  Redirecting = false;
  ExecWatch = nullptr;
  ResetProc();
}

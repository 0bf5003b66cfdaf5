#include "dos/exec.h"

#include <cstring>

#include "pc/crt.h"
#include "pc/dos.h"

uint16_t LastDosError = 0;
FarPtr SavedConsoleOutputVector;
uint8_t ConsoleOutputChar = 0;

void (*ExecWatch)() = nullptr;
void (*ExecLineHeard)(const PString& line) = nullptr;

namespace {
// The parameter block of load and execute and what it points to, laid out
// on the program's stack as a DOS program's local variables would be.
constexpr uint16_t BlockBytes = 14;
constexpr uint16_t FcbBytes = 37;

void PutWord(uint8_t* p, uint16_t w) {
  p[0] = static_cast<uint8_t>(w & 0xFF);
  p[1] = static_cast<uint8_t>(w >> 8);
}
void PutFar(uint8_t* p, FarPtr f) {
  PutWord(p, f.off);
  PutWord(p + 2, f.seg);
}
FarPtr StackAt(uint32_t offset) {
  return Normalize({StackBottom.seg, static_cast<uint16_t>(offset)});
}

// The child's line so far, for ExecLineHeard.
PString heardLine;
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
  if (ExecLineHeard) {
    if (ConsoleOutputChar == '\n' || ConsoleOutputChar == '\r') {
      if (!heardLine.Empty()) ExecLineHeard(heardLine);
      heardLine = PString();
    } else {
      heardLine += static_cast<char>(ConsoleOutputChar);
    }
  }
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
  // Path and tail are host values and pass whole; a tail longer than DOS's
  // own is marked as such.
  uint32_t pathAt = BlockBytes + 2 * FcbBytes;
  uint32_t tailAt = pathAt + static_cast<uint32_t>(programPath.size()) + 1;
  if (tailAt + commandTail.size() + 2 > StackBytes) {
    LastDosError = 8;  // more than the stack holds
    return;
  }
  uint8_t* stack = MemAt(StackBottom);
  std::memset(stack, 0, BlockBytes + 2 * FcbBytes);
  std::memset(stack + BlockBytes + 1, ' ', 11);  // two FCBs without names
  std::memset(stack + BlockBytes + FcbBytes + 1, ' ', 11);
  std::memcpy(stack + pathAt, programPath.data(), programPath.size());
  stack[tailAt - 1] = 0;
  bool longTail = commandTail.size() > DosCommandTailMax;
  stack[tailAt] = longTail ? DosLongTailMark : static_cast<uint8_t>(commandTail.size());
  std::memcpy(stack + tailAt + 1, commandTail.data(), commandTail.size());
  stack[tailAt + 1 + commandTail.size()] = '\r';
  const uint8_t* psp = MemAt(PspSegment, 0);
  PutWord(stack, static_cast<uint16_t>(psp[0x2C] | (psp[0x2D] << 8)));
  PutFar(stack + 2, StackAt(tailAt));
  PutFar(stack + 6, StackAt(BlockBytes));
  PutFar(stack + 10, StackAt(BlockBytes + FcbBytes));

  Regs r;
  r.ax = 0x4B00;
  FarPtr path = StackAt(pathAt);
  r.ds = path.seg;
  r.dx = path.off;
  r.es = StackBottom.seg;
  r.bx = StackBottom.off;
  Intr(0x21, r);
  LastDosError = r.carry() ? r.ax : 0;
}

void ExecRedirected(std::string_view programPath, std::string_view commandTail) {
  FarPtr limit = HeapEnd;
  ResizeProgramBlock(Normalize(HeapPtr));
  HookConsoleOutput();
  heardLine = PString();
  DosChildWatch = ExecWatch;
  ExecPlain(programPath, commandTail);
  DosChildWatch = nullptr;
  if (ExecLineHeard && !heardLine.Empty()) ExecLineHeard(heardLine);
  heardLine = PString();
  UnhookConsoleOutput();
  ResizeProgramBlock(limit);
}

void ResetExec() {
  LastDosError = 0;
  SavedConsoleOutputVector = FarPtr();
  ConsoleOutputChar = 0;
  ExecWatch = nullptr;
  ExecLineHeard = nullptr;
  heardLine = PString();
  DosChildWatch = nullptr;
}

#include "pc/cpu.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "pc/comline.h"
#include "pc/hostif.h"
#include "pc/pic8259.h"
#include "pc/ports.h"

ExitHandler ExitProc = nullptr;
int ExitCode = 0;

namespace handlers {
InterruptHandler placed[MaxHandlers];
size_t placedCount = 0;

namespace {
template <uint8_t N>
void LookAgain(Regs& r) {
  LookUp(N, r);
}
template <size_t... N>
constexpr std::array<InterruptHandler, 256> LookAgainTable(std::index_sequence<N...>) {
  return {LookAgain<N>...};
}
constexpr std::array<InterruptHandler, 256> lookAgain =
    LookAgainTable(std::make_index_sequence<256>());
template <size_t... N>
constexpr std::array<Seen, 256> Unseen(std::index_sequence<N...>) {
  return {Seen{0, lookAgain[N]}...};
}
}  // namespace

// Plain data, there before any constructor runs.
constinit std::array<Seen, 256> seen = Unseen(std::make_index_sequence<256>());

void LookUp(uint8_t n, Regs& r) {
  Seen& s = seen[n];
  std::memcpy(&s.bytes, MemAt(0, static_cast<uint16_t>(n * 4)), sizeof s.bytes);
  InterruptHandler h = HandlerAt(GetIntVec(n));
  s.handler = h ? h : lookAgain[n];
  if (h) h(r);
}
}  // namespace handlers

using namespace handlers;

bool InterruptFlag = true;

FarPtr PlaceHandler(InterruptHandler fn) {
  size_t i = 0;
  while (i < placedCount && placed[i] != fn) i++;
  if (i == placedCount) {
    if (placedCount == MaxHandlers) std::abort();  // a program of this size has far fewer
    placed[placedCount++] = fn;
  }
  return {Segment, static_cast<uint16_t>(FirstOffset + i * 4)};
}

void SetIntVec(uint8_t n, FarPtr a) {
  uint8_t* p = MemAt(0, static_cast<uint16_t>(n * 4));
  p[0] = a.off & 0xFF;
  p[1] = a.off >> 8;
  p[2] = a.seg & 0xFF;
  p[3] = a.seg >> 8;
}

void ServiceInterrupts() {
  uint8_t vector;
  while (InterruptFlag && PicRequesting && PicAcknowledge(vector)) {
    InterruptFlag = false;
    Regs r;
    Intr(vector, r);
    InterruptFlag = true;
  }
}

void CpuSpin() {
  // Spins that last: the wait idles, and the devices are looked at.
  static uint32_t spins = 0;
  if (++spins % 64 == 0) {
    PortsPoll();
    HostNoteEmptyPoll();
  }
  ServiceInterrupts();
}

void Halt(int code) {
  ExitCode = code;
  while (ExitProc) {
    ExitHandler h = ExitProc;
    ExitProc = nullptr;
    h();
  }
  ComLinesClose();  // only the program's end hangs up
  HostShutdown();
  std::exit(ExitCode);
}

void HaltNow(int code) {
  HostShutdown();
  std::_Exit(code);
}

// The internal UART driver: programs the UART through its ports, owns the
// UART's IRQ line at the 8259s while a port is open and moves bytes between
// the UART and the rings in its interrupt handler.
#include "comm/uart.h"

#include <cctype>

#include "pc/ports.h"

UartPortRecord UartPorts[MaxPorts + 1];
FarPtr SavedIrqVector[16];
uint8_t SavedIer = 0;
bool SlaveIrq = false;
bool SlaveEoi = false;

using namespace uartreg;

namespace {
constexpr uint16_t MasterCommand = 0x20, MasterMask = 0x21, SlaveCommand = 0xA0, SlaveMask = 0xA1;
constexpr uint8_t Eoi = 0x20;
constexpr uint8_t McrDtrRtsOut2 = 0x0B;
constexpr uint8_t CascadeBit = 0x04;
constexpr int HeapOverflow = 203;  // the run-time error of a full heap

// Bit p set while port p is open: the interrupt handler's scan skips the
// others without looking at their records.
uint8_t OpenPorts = 0;
// The record of the one open port while only one is (the door's).
UartPortRecord* OnlyOpen = nullptr;

void SetOpenPorts(uint8_t open) {
  OpenPorts = open;
  OnlyOpen = open && !(open & (open - 1)) ? &UartPorts[__builtin_ctz(open)] : nullptr;
}

// The handler's steps take the card's ports decoded once, by value (a
// CardPorts, a DecodedCard once the card was found, or a CardPass): the
// record's base would be read again after every access. Masked: interrupts
// are off (PortInAt).
template <uint8_t Reg, bool Masked = false, class At>
[[gnu::always_inline]] inline uint8_t In(const At& at) {
  return PortInAt<Reg, Masked>(at);
}
template <uint8_t Reg, bool Masked = false, class At>
[[gnu::always_inline]] inline void Out(const At& at, uint8_t v) {
  PortOutAt<Reg, Masked>(at, v);
}
template <uint8_t Reg>
[[gnu::always_inline]] inline uint8_t In(const UartPortRecord& u) {
  return PortInAt<Reg>(u.Base);
}
template <uint8_t Reg>
[[gnu::always_inline]] inline void Out(const UartPortRecord& u, uint8_t v) {
  PortOutAt<Reg>(u.Base, v);
}
uint8_t VectorOf(uint8_t irq) {
  return static_cast<uint8_t>(irq > 7 ? 0x70 + (irq - 8) : 0x08 + irq);
}
void ClearPending(const UartPortRecord& u) {
  In<Msr>(u);
  In<Lsr>(u);
  In<Rbr>(u);
  In<Iir>(u);
}
// The largest heap block: from a normalized pointer it ends inside its segment.
constexpr uint16_t MaxHeapBlock = 0x10000 - 15;
void TakeRing(UartRing& r, uint16_t size) {
  r.Size = size;
  r.Buffer = size <= MaxHeapBlock ? HeapAlloc(size) : FarPtr{0, 0};
  if (r.Buffer == FarPtr{0, 0}) Halt(HeapOverflow);
  r.Host = MemAt(r.Buffer);
}
// Writes IER with the transmitter interrupt off and back on, so a THR that
// is empty raises its interrupt again.
template <bool M, class At>
[[gnu::always_inline]] inline void RearmTransmitter(const At& at) {
  uint8_t ier = In<Ier, M>(at);
  Out<Ier, M>(at, static_cast<uint8_t>(ier & ~IerThrEmpty));
  Out<Ier, M>(at, ier);
}
template <bool M, class At>
[[gnu::always_inline]] inline void ServeModemStatus(const UartPortRecord& u, const At& at) {
  In<Msr, M>(at);
  uint8_t ier = static_cast<uint8_t>(In<Ier, M>(at) | IerThrEmpty);
  if (u.PortFlags & TxEmpty) ier = static_cast<uint8_t>(ier & ~IerThrEmpty);
  Out<Ier, M>(at, ier);
}
template <bool M, class At>
[[gnu::always_inline]] inline void ServeReceived(UartPortRecord& u, const At& at) {
  uint8_t b = In<Rbr, M>(at);
  u.PortFlags &= static_cast<uint8_t>(~RxEmpty);
  if (u.PortFlags & RxFull) {
    u.PortFlags |= RxLost;
  } else {
    u.In.WriteIndex = UartAdvance(u.In.WriteIndex, u.In.Size);
    u.In.Host[u.In.WriteIndex] = b;
    if (u.In.WriteIndex == u.In.ReadIndex) u.PortFlags |= RxFull;
  }
  RearmTransmitter<M>(at);
}
template <bool M, class At>
[[gnu::always_inline]] inline void ServeTransmitter(UartPortRecord& u, const At& at) {
  if (!(u.PortFlags & TxEmpty)) {
    u.Out.ReadIndex = UartAdvance(u.Out.ReadIndex, u.Out.Size);
    Out<Thr, M>(at, u.Out.Host[u.Out.ReadIndex]);
    if (u.Out.ReadIndex == u.Out.WriteIndex) u.PortFlags |= TxEmpty;
  }
  u.PortFlags &= static_cast<uint8_t>(~TxFull);
  ServeModemStatus<M>(u, at);
}
// Serves what port u asks for by IIR value id, other than THR empty: a
// call of its own, so the sending door's path keeps few registers.
template <bool M, class At>
[[gnu::noinline]] bool ServeOther(UartPortRecord& u, const At& at, uint8_t id) {
  switch (id) {
    case 0x06:
      In<Lsr, M>(at);
      RearmTransmitter<M>(at);
      return true;
    case 0x04:
    case 0x0C:  // a FIFO's character time-out
      ServeReceived<M>(u, at);
      return true;
    case 0x00:
      ServeModemStatus<M>(u, at);
      return true;
    default:
      // A value an 8250 does not give: clear what can be cleared and go
      // on to the next port rather than ask again.
      if (!(id & 0x01)) {
        In<Lsr, M>(at);
        In<Msr, M>(at);
      }
      return false;
  }
}
// Serves what port u asks for by its IIR; false when it asks for nothing.
template <bool M, class At>
[[gnu::always_inline]] inline bool ServeOne(UartPortRecord& u, const At& at) {
  // Bits 6-7 are set by a UART whose FIFOs another program left on.
  uint8_t id = static_cast<uint8_t>(In<Iir, M>(at) & 0x0F);
  // A sending door's two answers are asked first.
  if (id == 0x02) {
    ServeTransmitter<M>(u, at);
    return true;
  }
  if (id == 0x01) return false;
  return ServeOther<M>(u, at, id);
}
template <bool M>
void ScanPorts() {
  // After serving one source the scan starts again at the first port; it
  // ends when a whole pass finds nothing pending. The handler opens and
  // closes no port and moves no base, so the open ones and their cards are
  // known once.
  if (UartPortRecord* only = OnlyOpen) [[likely]] {
    // One port (the door's): every scan is that port alone.
    UartPortRecord& u = HeldInRegister(*only);
    if constexpr (M) {
      // Nothing but this card is asked until the end of interrupt.
      const CardPass pass = StartCardPass(CardPortsAt(u.Base));
      if (pass.card) [[likely]] {
        while (ServeOne<M>(u, pass)) {
        }
        EndCardPass(pass);
        return;
      }
    }
  }
  const uint8_t open = OpenPorts;
  for (uint8_t rest = open; rest;) {
    UartPortRecord& u = UartPorts[__builtin_ctz(rest)];
    if (ServeOne<M>(u, CardPortsAt(u.Base)))
      rest = open;
    else
      rest = static_cast<uint8_t>(rest & (rest - 1));
  }
}
}  // namespace

void UartInterruptHandler(Regs&) {
  // The processor enters with interrupts off; only a program that calls the
  // vector with them on gets the accesses that look for another interrupt.
  if (InterruptsEnabled()) {
    ScanPorts<false>();
    PortOut(MasterCommand, Eoi);
    if (SlaveEoi) PortOut(SlaveCommand, Eoi);
    return;
  }
  ScanPorts<true>();
  PortOutMasked(MasterCommand, Eoi);
  if (SlaveEoi) PortOutMasked(SlaveCommand, Eoi);
}

bool UartOpen(uint8_t p, uint16_t inSize, uint16_t outSize) {
  SlaveIrq = false;
  SlaveEoi = false;
  // An IRQ beyond the two controllers has no vector to take.
  if (!UartValid(p) || UartPorts[p].Open || UartPorts[p].Irq > 15) return false;
  UartPortRecord& u = UartPorts[p];
  DisableInterrupts();
  SavedIer = In<Ier>(u);
  Out<Ier>(u, 0x0D);
  ClearPending(u);
  uint8_t n = u.Irq;
  uint8_t v = VectorOf(n);
  if (n > 7) {
    SlaveIrq = true;
    SlaveEoi = true;
  }
  FarPtr handler = PlaceHandler(UartInterruptHandler);
  if (GetIntVec(v) != handler) {
    SavedIrqVector[n] = GetIntVec(v);
    SetIntVec(v, handler);
    if (n > 7) {
      PortOut(MasterMask, static_cast<uint8_t>(PortIn(MasterMask) & ~CascadeBit));
      PortOut(SlaveMask, static_cast<uint8_t>(PortIn(SlaveMask) & ~(1u << (n - 8))));
    } else {
      PortOut(MasterMask, static_cast<uint8_t>(PortIn(MasterMask) & ~(1u << n)));
    }
  }
  Out<Mcr>(u, McrDtrRtsOut2);
  TakeRing(u.In, inSize);
  TakeRing(u.Out, outSize);
  u.Open = true;
  SetOpenPorts(static_cast<uint8_t>(OpenPorts | (1u << p)));
  EnableInterrupts();
  return true;
}

void UartClose(uint8_t p) {
  if (!UartIsOpen(p)) return;
  UartPortRecord& u = UartPorts[p];
  DisableInterrupts();
  Out<Ier>(u, SavedIer);
  u.Open = false;
  SetOpenPorts(static_cast<uint8_t>(OpenPorts & ~(1u << p)));
  uint8_t n = u.Irq;
  bool shared = false;
  for (uint8_t q = 1; q <= MaxPorts; q++)
    shared = shared || (UartPorts[q].Open && UartPorts[q].Irq == n);
  if (!shared) {
    // The IRQ itself says which controller: a slave line never touches the
    // master's mask bit of the same number, nor a low vector.
    if (n > 7)
      PortOut(SlaveMask, static_cast<uint8_t>(PortIn(SlaveMask) | (1u << (n - 8))));
    else
      PortOut(MasterMask, static_cast<uint8_t>(PortIn(MasterMask) | (1u << n)));
    SetIntVec(VectorOf(n), SavedIrqVector[n]);
  }
  ClearPending(u);
  // Given back in the reverse order of taking, so the heap top comes down.
  HeapFree(u.Out.Buffer, u.Out.Size);
  HeapFree(u.In.Buffer, u.In.Size);
  u.In.Buffer = u.Out.Buffer = FarPtr{};
  u.In.Host = u.Out.Host = nullptr;
  EnableInterrupts();
}

void UartCloseAll() {
  for (uint8_t p = 1; p <= MaxPorts; p++)
    if (UartPorts[p].Open) UartClose(p);
}

void UartSetParams(uint8_t p, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
  if (!UartIsOpen(p)) return;
  UartPortRecord& u = UartPorts[p];
  DisableInterrupts();
  if (speed < 300) speed = 300;
  if (speed > 115200) speed = 115200;
  uint16_t divisor = static_cast<uint16_t>((2 * 115200 + speed) / (2 * speed));
  uint8_t parityBits = 0x00;
  switch (std::toupper(static_cast<unsigned char>(parity))) {
    case 'E':
      parityBits = 0x18;
      break;
    case 'O':
      parityBits = 0x08;
      break;
    case 'M':
      parityBits = 0x28;
      break;
    case 'S':
      parityBits = 0x38;
      break;
    default:
      break;
  }
  uint8_t stop = stopBits == 2 ? 0x04 : 0x00;
  uint8_t data = dataBits >= 5 && dataBits <= 8 ? static_cast<uint8_t>(dataBits - 5) : 0x03;
  In<Lsr>(u);
  In<Rbr>(u);
  uint8_t lcr = static_cast<uint8_t>(parityBits + stop + data);
  Out<Lcr>(u, lcr);
  Out<Lcr>(u, static_cast<uint8_t>(lcr | 0x80));
  Out<Dll>(u, static_cast<uint8_t>(divisor & 0xFF));
  Out<Dlm>(u, static_cast<uint8_t>(divisor >> 8));
  Out<Lcr>(u, static_cast<uint8_t>(lcr & 0x7F));
  ClearPending(u);
  Out<Mcr>(u, McrDtrRtsOut2);
  UartFlush(p);
  PortOut(MasterCommand, Eoi);
  if (SlaveIrq) PortOut(SlaveCommand, Eoi);
  EnableInterrupts();
}

void UartFlush(uint8_t p) {
  if (!UartIsOpen(p)) return;
  UartPortRecord& u = UartPorts[p];
  DisableInterrupts();
  u.In.WriteIndex = u.In.ReadIndex = 0;
  u.PortFlags = static_cast<uint8_t>((u.PortFlags & ~(RxFull | RxLost)) | RxEmpty);
  ClearPending(u);
  u.Out.WriteIndex = u.Out.ReadIndex = 0;
  u.PortFlags = static_cast<uint8_t>((u.PortFlags & ~TxFull) | TxEmpty);
  In<Iir>(u);
  In<Msr>(u);
  In<Lsr>(u);
  EnableInterrupts();
}

// A port that is not open has no rings: nothing is read or written.
uint8_t UartReadChar(uint8_t p) {
  if (!UartIsOpen(p)) return 0;
  UartPortRecord& u = UartPorts[p];
  DisableInterrupts();
  uint8_t b = 0;
  if (!(u.PortFlags & RxEmpty)) {
    u.In.ReadIndex = UartAdvance(u.In.ReadIndex, u.In.Size);
    b = u.In.Host[u.In.ReadIndex];
    u.PortFlags &= static_cast<uint8_t>(~(RxFull | RxLost));
    if (u.In.ReadIndex == u.In.WriteIndex) u.PortFlags |= RxEmpty;
  }
  EnableInterrupts();
  return b;
}

void UartWaitSent(uint8_t p) {
  if (!UartIsOpen(p)) return;
  const UartPortRecord& u = UartPorts[p];
  while (!(u.PortFlags & TxEmpty) || (In<Ier>(u) & IerThrEmpty)) CpuSpin();
}

void UartSetPortTable(const uint16_t base[5], const uint8_t irq[5]) {
  for (int i = 1; i <= MaxPorts; i++) {
    UartPorts[i].Base = base[i];
    UartPorts[i].Irq = irq[i];
  }
}

const uint16_t UartDefaultBase[MaxPorts + 1] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
const uint8_t UartDefaultIrq[MaxPorts + 1] = {0, 4, 3, 4, 3};

void ResetUart() {
  for (auto& u : UartPorts) u = UartPortRecord();
  for (auto& v : SavedIrqVector) v = FarPtr{};
  SavedIer = 0;
  SetOpenPorts(0);
  SlaveIrq = SlaveEoi = false;
  UartSetPortTable(UartDefaultBase, UartDefaultIrq);
}

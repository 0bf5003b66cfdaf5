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

namespace {
// The UART's registers by offset from its base.
enum : uint8_t {
  Rbr = 0,
  Thr = 0,
  Dll = 0,
  Ier = 1,
  Dlm = 1,
  Iir = 2,
  Lcr = 3,
  Mcr = 4,
  Lsr = 5,
  Msr = 6
};
constexpr uint8_t IerThrEmpty = 0x02;
constexpr uint16_t MasterCommand = 0x20, MasterMask = 0x21, SlaveCommand = 0xA0, SlaveMask = 0xA1;
constexpr uint8_t Eoi = 0x20;
constexpr uint8_t McrDtrRtsOut2 = 0x0B;
constexpr uint8_t CascadeBit = 0x04;
constexpr int HeapOverflow = 203;  // the run-time error of a full heap

bool Valid(uint8_t p) { return p >= 1 && p <= MaxPorts; }
bool IsOpen(uint8_t p) { return Valid(p) && UartPorts[p].Open; }

uint8_t In(const UartPortRecord& u, uint8_t reg) {
  return PortIn(static_cast<uint16_t>(u.Base + reg));
}
void Out(const UartPortRecord& u, uint8_t reg, uint8_t v) {
  PortOut(static_cast<uint16_t>(u.Base + reg), v);
}
uint8_t VectorOf(uint8_t irq) {
  return static_cast<uint8_t>(irq > 7 ? 0x70 + (irq - 8) : 0x08 + irq);
}
void ClearPending(const UartPortRecord& u) {
  In(u, Msr);
  In(u, Lsr);
  In(u, Rbr);
  In(u, Iir);
}
// A ring index moved on by one, wrapping at the ring's size.
uint16_t Advance(uint16_t index, uint16_t size) {
  uint16_t next = static_cast<uint16_t>(index + 1);
  return next >= size ? 0 : next;
}
// The ring's byte i: a ring is one heap block, which from a normalized
// pointer never runs past the end of its segment.
uint8_t& At(const UartRing& r, uint16_t i) {
  return *MemAt(r.Buffer.seg, static_cast<uint16_t>(r.Buffer.off + i));
}
// The largest heap block: from a normalized pointer it ends inside its segment.
constexpr uint16_t MaxHeapBlock = 0x10000 - 15;
void TakeRing(UartRing& r, uint16_t size) {
  r.Size = size;
  r.Buffer = size <= MaxHeapBlock ? HeapAlloc(size) : FarPtr{0, 0};
  if (r.Buffer == FarPtr{0, 0}) Halt(HeapOverflow);
}
// Writes IER with the transmitter interrupt off and back on, so a THR that
// is empty raises its interrupt again.
void RearmTransmitter(const UartPortRecord& u) {
  uint8_t ier = In(u, Ier);
  Out(u, Ier, static_cast<uint8_t>(ier & ~IerThrEmpty));
  Out(u, Ier, ier);
}
void ServeModemStatus(const UartPortRecord& u) {
  In(u, Msr);
  uint8_t ier = static_cast<uint8_t>(In(u, Ier) | IerThrEmpty);
  if (u.PortFlags & TxEmpty) ier = static_cast<uint8_t>(ier & ~IerThrEmpty);
  Out(u, Ier, ier);
}
void ServeReceived(UartPortRecord& u) {
  uint8_t b = In(u, Rbr);
  u.PortFlags &= static_cast<uint8_t>(~RxEmpty);
  if (u.PortFlags & RxFull) {
    u.PortFlags |= RxLost;
  } else {
    u.In.WriteIndex = Advance(u.In.WriteIndex, u.In.Size);
    At(u.In, u.In.WriteIndex) = b;
    if (u.In.WriteIndex == u.In.ReadIndex) u.PortFlags |= RxFull;
  }
  RearmTransmitter(u);
}
void ServeTransmitter(UartPortRecord& u) {
  if (!(u.PortFlags & TxEmpty)) {
    u.Out.ReadIndex = Advance(u.Out.ReadIndex, u.Out.Size);
    Out(u, Thr, At(u.Out, u.Out.ReadIndex));
    if (u.Out.ReadIndex == u.Out.WriteIndex) u.PortFlags |= TxEmpty;
  }
  u.PortFlags &= static_cast<uint8_t>(~TxFull);
  ServeModemStatus(u);
}
// Serves what port u asks for by its IIR; false when it asks for nothing.
bool ServeOne(UartPortRecord& u) {
  // Bits 6-7 are set by a UART whose FIFOs another program left on.
  uint8_t id = static_cast<uint8_t>(In(u, Iir) & 0x0F);
  switch (id) {
    case 0x06:  // receiver line status
      In(u, Lsr);
      RearmTransmitter(u);
      return true;
    case 0x04:
    case 0x0C:  // a FIFO's character time-out
      ServeReceived(u);
      return true;
    case 0x02:
      ServeTransmitter(u);
      return true;
    case 0x00:
      ServeModemStatus(u);
      return true;
    case 0x01:
      return false;
    default:
      // A value an 8250 does not give: clear what can be cleared and go
      // on to the next port rather than ask again.
      In(u, Lsr);
      In(u, Msr);
      return false;
  }
}
}  // namespace

void UartInterruptHandler(Regs&) {
  // After serving one source the scan starts again at the first port; it
  // ends when a whole pass finds nothing pending.
  for (uint8_t p = 1; p <= MaxPorts;) {
    if (UartPorts[p].Open && ServeOne(UartPorts[p]))
      p = 1;
    else
      p++;
  }
  PortOut(MasterCommand, Eoi);
  if (SlaveEoi) PortOut(SlaveCommand, Eoi);
}

bool UartOpen(uint8_t p, uint16_t inSize, uint16_t outSize) {
  SlaveIrq = false;
  SlaveEoi = false;
  // An IRQ beyond the two controllers has no vector to take.
  if (!Valid(p) || UartPorts[p].Open || UartPorts[p].Irq > 15) return false;
  UartPortRecord& u = UartPorts[p];
  DisableInterrupts();
  SavedIer = In(u, Ier);
  Out(u, Ier, 0x0D);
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
  Out(u, Mcr, McrDtrRtsOut2);
  TakeRing(u.In, inSize);
  TakeRing(u.Out, outSize);
  u.Open = true;
  EnableInterrupts();
  return true;
}

void UartClose(uint8_t p) {
  if (!IsOpen(p)) return;
  UartPortRecord& u = UartPorts[p];
  DisableInterrupts();
  Out(u, Ier, SavedIer);
  u.Open = false;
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
  EnableInterrupts();
}

void UartCloseAll() {
  for (uint8_t p = 1; p <= MaxPorts; p++)
    if (UartPorts[p].Open) UartClose(p);
}

void UartSetParams(uint8_t p, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits) {
  if (!IsOpen(p)) return;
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
  In(u, Lsr);
  In(u, Rbr);
  uint8_t lcr = static_cast<uint8_t>(parityBits + stop + data);
  Out(u, Lcr, lcr);
  Out(u, Lcr, static_cast<uint8_t>(lcr | 0x80));
  Out(u, Dll, static_cast<uint8_t>(divisor & 0xFF));
  Out(u, Dlm, static_cast<uint8_t>(divisor >> 8));
  Out(u, Lcr, static_cast<uint8_t>(lcr & 0x7F));
  ClearPending(u);
  Out(u, Mcr, McrDtrRtsOut2);
  UartFlush(p);
  PortOut(MasterCommand, Eoi);
  if (SlaveIrq) PortOut(SlaveCommand, Eoi);
  EnableInterrupts();
}

void UartFlush(uint8_t p) {
  if (!IsOpen(p)) return;
  UartPortRecord& u = UartPorts[p];
  DisableInterrupts();
  u.In.WriteIndex = u.In.ReadIndex = 0;
  u.PortFlags = static_cast<uint8_t>((u.PortFlags & ~(RxFull | RxLost)) | RxEmpty);
  ClearPending(u);
  u.Out.WriteIndex = u.Out.ReadIndex = 0;
  u.PortFlags = static_cast<uint8_t>((u.PortFlags & ~TxFull) | TxEmpty);
  In(u, Iir);
  In(u, Msr);
  In(u, Lsr);
  EnableInterrupts();
}

uint16_t UartInFree(uint8_t p) {
  if (!IsOpen(p)) return 0;
  const UartPortRecord& u = UartPorts[p];
  uint16_t count = u.In.WriteIndex >= u.In.ReadIndex
                       ? static_cast<uint16_t>(u.In.WriteIndex - u.In.ReadIndex)
                       : static_cast<uint16_t>(u.In.Size - (u.In.ReadIndex - u.In.WriteIndex));
  if (u.PortFlags & RxFull) count = u.In.Size;
  return static_cast<uint16_t>(u.In.Size - count);
}

// A port that is not open has no rings: nothing is read or written.
uint8_t UartReadChar(uint8_t p) {
  if (!IsOpen(p)) return 0;
  UartPortRecord& u = UartPorts[p];
  DisableInterrupts();
  uint8_t b = 0;
  if (!(u.PortFlags & RxEmpty)) {
    u.In.ReadIndex = Advance(u.In.ReadIndex, u.In.Size);
    b = At(u.In, u.In.ReadIndex);
    u.PortFlags &= static_cast<uint8_t>(~(RxFull | RxLost));
    if (u.In.ReadIndex == u.In.WriteIndex) u.PortFlags |= RxEmpty;
  }
  EnableInterrupts();
  return b;
}

void UartWriteChar(uint8_t p, uint8_t b) {
  if (!IsOpen(p)) return;
  UartPortRecord& u = UartPorts[p];
  while (u.PortFlags & TxFull) CpuSpin();
  DisableInterrupts();
  u.Out.WriteIndex = Advance(u.Out.WriteIndex, u.Out.Size);
  At(u.Out, u.Out.WriteIndex) = b;
  if (u.Out.WriteIndex == u.Out.ReadIndex) u.PortFlags |= TxFull;
  u.PortFlags &= static_cast<uint8_t>(~TxEmpty);
  Out(u, Ier, static_cast<uint8_t>(In(u, Ier) | IerThrEmpty));
  EnableInterrupts();
}

void UartWaitSent(uint8_t p) {
  if (!IsOpen(p)) return;
  const UartPortRecord& u = UartPorts[p];
  while (!(u.PortFlags & TxEmpty) || (In(u, Ier) & IerThrEmpty)) CpuSpin();
}

bool UartCtsOff(uint8_t p) { return Valid(p) && !(In(UartPorts[p], Msr) & 0x10); }
bool UartTransmitterBusy(uint8_t p) { return Valid(p) && !(In(UartPorts[p], Lsr) & 0x20); }
bool UartCarrier(uint8_t p) { return Valid(p) && (In(UartPorts[p], Msr) & 0x80); }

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
  SlaveIrq = SlaveEoi = false;
  UartSetPortTable(UartDefaultBase, UartDefaultIrq);
}

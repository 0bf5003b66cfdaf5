// The door's own interrupt-driven driver for 8250/16450 UARTs: ports 1..4,
// two rings per port from the heap, one interrupt handler for every open port.
#pragma once
#include <cstdint>

#include "pc/cpu.h"
#include "pc/ports.h"

constexpr uint8_t MaxPorts = 4;

// The UART's registers by offset from its base, and IER's transmitter bit.
namespace uartreg {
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
}  // namespace uartreg

// PortFlags bits.
constexpr uint8_t RxEmpty = 0x01, RxFull = 0x02, TxEmpty = 0x04, TxFull = 0x08, RxLost = 0x10;

struct UartRing {
  FarPtr Buffer;
  uint16_t Size = 0, WriteIndex = 0, ReadIndex = 0;
  // Buffer's first byte, looked up once: a ring is one heap block, which
  // never runs past the end of its segment, so byte i is Host[i].
  uint8_t* Host = nullptr;
};

// 64 bytes with its rings' host addresses, so a port's record is found by a
// shift.
struct alignas(32) UartPortRecord {
  uint16_t Base = 0;
  uint8_t Irq = 0;
  bool Open = false;
  uint8_t PortFlags = RxEmpty | TxEmpty;
  UartRing In, Out;
};

extern UartPortRecord UartPorts[MaxPorts + 1];  // entries 1..4; 0 stays closed
extern FarPtr SavedIrqVector[16];
extern uint8_t SavedIer;
extern bool SlaveIrq;
extern bool SlaveEoi;

bool UartOpen(uint8_t port, uint16_t inSize, uint16_t outSize);
void UartClose(uint8_t port);
void UartCloseAll();
void UartSetParams(uint8_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
void UartFlush(uint8_t port);
inline uint16_t UartInFree(uint8_t port);  // below: the key check asks it per character
uint8_t UartReadChar(uint8_t port);
inline void UartWriteChar(uint8_t port, uint8_t b);  // below: once per byte sent
void UartWaitSent(uint8_t port);
// Below: the serial layer asks the first two before every byte it sends.
inline bool UartCtsOff(uint8_t port);
inline bool UartTransmitterBusy(uint8_t port);
inline bool UartCarrier(uint8_t port);
void UartInterruptHandler(Regs& r);
// COM1..COM4 as a PC has them.
extern const uint16_t UartDefaultBase[MaxPorts + 1];
extern const uint8_t UartDefaultIrq[MaxPorts + 1];
// The base addresses and IRQs of ports 1..4.
void UartSetPortTable(const uint16_t base[5], const uint8_t irq[5]);
// Start values: ports closed, rings empty, the built-in port table.
void ResetUart();

// Port p is one of 1..4.
inline bool UartValid(uint8_t p) { return p >= 1 && p <= MaxPorts; }
// The same, and open.
inline bool UartIsOpen(uint8_t p) { return UartValid(p) && UartPorts[p].Open; }

inline uint16_t UartInFree(uint8_t p) {
  if (!UartIsOpen(p)) return 0;
  const UartPortRecord& u = UartPorts[p];
  uint16_t count = u.In.WriteIndex >= u.In.ReadIndex
                       ? static_cast<uint16_t>(u.In.WriteIndex - u.In.ReadIndex)
                       : static_cast<uint16_t>(u.In.Size - (u.In.ReadIndex - u.In.WriteIndex));
  if (u.PortFlags & RxFull) count = u.In.Size;
  return static_cast<uint16_t>(u.In.Size - count);
}

// The port of record u is open and its receive ring holds a byte:
// UartInFree differs from the ring's size. The empty flag says so without
// counting: the handler clears it with every byte it takes, UartReadChar
// sets it with the last one read, UartFlush with the indexes.
// The flag is asked first: an empty ring is the answer nearly every time.
inline bool UartRecordHasInput(const UartPortRecord& u) {
  return !(u.PortFlags & RxEmpty) && u.Open;
}
// Port p's record, or entry 0 for a port outside 1..4: never open, its
// rings empty.
inline UartPortRecord& UartRecordOf(uint8_t p) { return UartPorts[UartValid(p) ? p : 0]; }

// A ring index moved on by one, wrapping at the ring's size.
inline uint16_t UartAdvance(uint16_t index, uint16_t size) {
  uint16_t next = static_cast<uint16_t>(index + 1);
  return next >= size ? 0 : next;
}

// MSR bit 4 (CTS), LSR bit 5 (THR empty), MSR bit 7 (DCD) of the UART at.
// at: a CardPorts, or a DecodedCard once the card was found.
template <class At>
[[gnu::always_inline]] inline bool UartCtsOffAt(const At& at) {
  return !(PortInAt<uartreg::Msr>(at) & 0x10);
}
template <class At>
[[gnu::always_inline]] inline bool UartTransmitterBusyAt(const At& at) {
  return !(PortInAt<uartreg::Lsr>(at) & 0x20);
}
// The same of port p's UART.
[[gnu::always_inline]] inline bool UartCtsOff(uint8_t p) {
  return UartValid(p) && UartCtsOffAt(CardPortsAt(UartPorts[p].Base));
}
[[gnu::always_inline]] inline bool UartTransmitterBusy(uint8_t p) {
  return UartValid(p) && UartTransmitterBusyAt(CardPortsAt(UartPorts[p].Base));
}
inline bool UartCarrier(uint8_t p) {
  return UartValid(p) && (PortInAt<uartreg::Msr>(UartPorts[p].Base) & 0x80);
}

// UartWriteChar of open port u whose UART is at.
template <class At>
[[gnu::always_inline]] inline void UartWriteCharAt(UartPortRecord& u, const At& at, uint8_t b) {
  while (u.PortFlags & TxFull) [[unlikely]] CpuSpin();
  DisableInterrupts();
  u.Out.WriteIndex = UartAdvance(u.Out.WriteIndex, u.Out.Size);
  u.Out.Host[u.Out.WriteIndex] = b;
  if (u.Out.WriteIndex == u.Out.ReadIndex) u.PortFlags |= TxFull;
  u.PortFlags &= static_cast<uint8_t>(~TxEmpty);
  // IER with the transmitter interrupt on; interrupts are off until the end.
  using namespace uartreg;
  PortOutAt<Ier, true>(at, static_cast<uint8_t>(PortInAt<Ier, true>(at) | IerThrEmpty));
  EnableInterrupts();
}

[[gnu::always_inline]] inline void UartWriteChar(uint8_t p, uint8_t b) {
  if (!UartIsOpen(p)) return;
  UartPortRecord& u = HeldInRegister(UartPorts[p]);
  UartWriteCharAt(u, CardPortsAt(u.Base), b);
}

#include "pc/ports.h"

#include "pc/clock.h"
#include "pc/comline.h"
#include "pc/cpu.h"
#include "pc/fossil.h"
#include "pc/pic8259.h"
#include "pc/switches.h"
#include "pc/trace.h"
#include "pc/uart8250.h"

namespace {
const PortDevice* decode[0x10000];

// The BIOS's handlers for hardware interrupts nobody claimed: end the
// interrupt so the controllers keep serving the other lines.
void UnclaimedMasterIrq(Regs&) { PortOut(0x20, 0x20); }
void UnclaimedSlaveIrq(Regs&) {
  PortOut(0xA0, 0x20);
  PortOut(0x20, 0x20);
}
// An AT's BIOS hands IRQ 9 on to the vector of IRQ 2, whose pin on the bus
// it is wired to: the slave's interrupt ends here, the master's in the
// handler of IRQ 2.
void RedirectIrq9(Regs& r) {
  PortOut(0xA0, 0x20);
  Intr(0x0A, r);
}
}  // namespace

void PortsMap(uint16_t first, uint16_t count, const PortDevice* device) {
  for (uint32_t p = first; p < uint32_t{first} + count && p < 0x10000; p++) decode[p] = device;
}

uint8_t PortIn(uint16_t port) {
  ClockSpend(PortAccessNs);
  const PortDevice* d = decode[port];
  uint8_t v = d ? d->in(d->device, port) : 0xFF;
  if (Tracing(TracePorts)) Trace(TracePorts, "in %04X = %02X", port, v);
  ServiceWaitingInterrupts();
  return v;
}

void PortOut(uint16_t port, uint8_t value) {
  ClockSpend(PortAccessNs);
  if (Tracing(TracePorts)) Trace(TracePorts, "out %04X, %02X", port, value);
  if (const PortDevice* d = decode[port]) d->out(d->device, port, value);
  ServiceWaitingInterrupts();
}

void PortsReset() {
  TraceReset();
  ClockReset();
  for (auto& d : decode) d = nullptr;
  PicReset();
  ComLinesReset();
  UartCardsReset();
  for (uint8_t n = 0; n < 8; n++) {
    SetIntVec(static_cast<uint8_t>(0x08 + n), PlaceHandler(UnclaimedMasterIrq));
    SetIntVec(static_cast<uint8_t>(0x70 + n), PlaceHandler(UnclaimedSlaveIrq));
  }
  SetIntVec(0x71, PlaceHandler(RedirectIrq9));
  FossilDriverReset(SwitchSetting("ZIPGLASS_FOSSIL", {"on", "off"}, 0) == 0);
}

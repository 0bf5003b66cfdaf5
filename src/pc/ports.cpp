#include "pc/ports.h"

#include "pc/comline.h"
#include "pc/cpu.h"
#include "pc/fossil.h"
#include "pc/pic8259.h"
#include "pc/switches.h"
#include "pc/uart8250.h"

namespace {
// The BIOS's handlers for hardware interrupts nobody claimed: end the
// interrupt so the controllers keep serving the other lines.
void UnclaimedMasterIrq(Regs&) { PortOut(0x20, 0x20); }
void UnclaimedSlaveIrq(Regs&) {
  PortOut(0xA0, 0x20);
  PortOut(0x20, 0x20);
}
}  // namespace

uint8_t PortInAny(uint16_t port) { return PortIn(port); }
void PortOutAny(uint16_t port, uint8_t value) { PortOut(port, value); }

void PortsPoll() {
  UartCardsPoll();
  FossilDriverPoll();
  ServiceWaitingInterrupts();
}

void PortsReset() {
  PicReset();
  ComLinesReset();
  UartCardsReset();
  for (uint8_t n = 0; n < 8; n++) {
    SetIntVec(static_cast<uint8_t>(0x08 + n), PlaceHandler(UnclaimedMasterIrq));
    SetIntVec(static_cast<uint8_t>(0x70 + n), PlaceHandler(UnclaimedSlaveIrq));
  }
  FossilDriverReset(SwitchSetting("ZIPGLASS_FOSSIL", {"on", "off"}, 0) == 0);
}

/*
 * Serves the ports of both interrupt controllers, their reset and the slave's input lines. A write
 * changes one controller's registers, then its open mask and PicRequesting are worked out again; a
 * slave change goes through Update because it can move the master's cascade input.
 */
#include "pc/pic8259.h"

bool PicRequesting = false;

namespace pic8259 {
Pic master, slave;
}  // namespace pic8259

using namespace pic8259;

void pic8259::SetSlaveLine(uint8_t irq, bool level) {
  if (irq < 16 && SetInput(slave, irq - 8, level)) Update();
}

namespace {
void Command(Pic& p, uint8_t v) {
  if (v & 0x10) {  // ICW1: a new initialisation sequence
    // The lines field survives, so SetInput sees no new edge on an input that is already high.
    p.irr = p.isr = p.imr = 0;
    p.readIsr = false;
    p.needIcw4 = v & 0x01;
    p.single = v & 0x02;
    p.initStep = 2;
  } else if (v & 0x08) {  // OCW3
    if (v & 0x02) p.readIsr = v & 0x01;
  } else {  // OCW2: only the EOI commands matter to this PC
    switch (v & 0xE0) {
      case 0x20:
        EndHighestInService(p);
        break;  // non-specific
      case 0x60:
        p.isr = static_cast<uint8_t>(p.isr & ~(1u << (v & 7)));
        break;  // specific
      default:
        break;
    }
  }
}

void Data(Pic& p, uint8_t v) {
  switch (p.initStep) {
    case 2:
      p.vectorBase = v & 0xF8;
      // After ICW1 11h the steps run 2, 3, 4, 0; at 0 a data write sets the mask.
      p.initStep = p.single ? (p.needIcw4 ? 4 : 0) : 3;
      break;
    case 3:
      p.initStep = p.needIcw4 ? 4 : 0;
      break;
    case 4:
      p.initStep = 0;
      break;
    default:
      p.imr = v;
      break;  // OCW1
  }
}
}  // namespace

bool PicIn(uint16_t port, uint8_t& value) {
  Pic* p = port == 0x20 || port == 0x21 ? &master : port == 0xA0 || port == 0xA1 ? &slave : nullptr;
  if (!p) return false;
  if (port & 1)
    value = p->imr;
  else
    value = p->readIsr ? p->isr : p->irr;
  return true;
}

bool pic8259::OutAny(uint16_t port, uint8_t value) {
  Pic* p = port == 0x20 || port == 0x21 ? &master : port == 0xA0 || port == 0xA1 ? &slave : nullptr;
  if (!p) return false;
  if (port & 1)
    Data(*p, value);
  else
    Command(*p, value);
  // Must precede the update, which reads open through Allowed.
  Reopen(*p);
  // The master's own registers do not move the slave's output.
  if (p == &master)
    UpdateMaster();
  else
    Update();
  return true;
}

void PicReset() {
  master = Pic();
  slave = Pic();
  master.vectorBase = 0x08;
  slave.vectorBase = 0x70;
  master.imr = static_cast<uint8_t>(~(1u << CascadeIrq));
  slave.imr = 0xFF;
  // A fresh Pic has open 0, so even the cascade line stays shut until this runs.
  Reopen(master);
  Reopen(slave);
  Update();
}

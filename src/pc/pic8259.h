// The two 8259 interrupt controllers of an AT: master at 20h/21h (IRQ 0-7,
// vectors 08h-0Fh), slave at A0h/A1h (IRQ 8-15, vectors 70h-77h) cascaded on
// the master's IRQ 2. Edge-triggered and fully nested, as the BIOS sets them
// up; the bus's IRQ 2 pin is the slave's IRQ 9, as an AT wires it.
#pragma once
#include <cstdint>

// A device drives IRQ line irq (0..15); a rising edge latches a request.
void PicSetLine(uint8_t irq, bool level);
// An unmasked request waits for the processor.
bool PicRequesting();
// The processor takes the waiting request: its vector (false when none).
bool PicAcknowledge(uint8_t& vector);
// Power-on: the controllers at their ports, only the cascade line (and
// IRQ 9, which the BIOS hands on to IRQ 2's vector) open.
void PicReset();

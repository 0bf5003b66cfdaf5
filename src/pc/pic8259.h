// The two 8259 interrupt controllers of an AT: master at 20h/21h (IRQ 0-7,
// vectors 08h-0Fh), slave at A0h/A1h (IRQ 8-15, vectors 70h-77h) cascaded on
// the master's IRQ 2. Edge-triggered, fully nested, as the BIOS sets them up.
#pragma once
#include <cstdint>

// A device drives IRQ line irq (0..15); a rising edge latches a request.
void PicSetLine(uint8_t irq, bool level);
// The controllers' ports; false when port is not one of them.
bool PicIn(uint16_t port, uint8_t& value);
bool PicOut(uint16_t port, uint8_t value);
// An unmasked request waits for the processor.
extern bool PicRequesting;
// The processor takes the waiting request: its vector (false when none).
bool PicAcknowledge(uint8_t& vector);
// Power-on state: only the cascade line is open, nothing requested.
void PicReset();

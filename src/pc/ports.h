// The PC's I/O port bus: the two 8259s and the serial cards. Devices move
// bytes and raise their interrupts in port accesses and in the idle wait;
// a request the interrupt flag allows is served before the access returns.
#pragma once
#include <cstdint>

// IN and OUT; a port no device answers reads FFh.
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
// Time has passed (the idle wait): devices look at the host now.
void PortsPoll();
// Power-on state of the devices, their BIOS vectors and the resident FOSSIL.
void PortsReset();

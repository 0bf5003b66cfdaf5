// The PC's I/O port bus. Each device registers handlers for its port range;
// a port no device answers reads FFh. Every access costs the program a bus
// cycle of emulated time, and a request the interrupt flag allows is served
// before the access returns, as between two instructions.
#pragma once
#include <cstdint>

struct PortDevice {
  uint8_t (*in)(void* device, uint16_t port);
  void (*out)(void* device, uint16_t port, uint8_t value);
  void* device;
};

// Ports first..first+count-1 are answered by device from now on (null:
// by nobody).
void PortsMap(uint16_t first, uint16_t count, const PortDevice* device);

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// Power-on state of the clock and the devices, their BIOS vectors and the
// resident FOSSIL.
void PortsReset();

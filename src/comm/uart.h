// The door's own interrupt-driven driver for 8250/16450 UARTs: ports 1..4,
// two rings per port from the heap, one interrupt handler for every open port.
#pragma once
#include <cstdint>

#include "pc/cpu.h"

constexpr uint8_t MaxPorts = 4;

// PortFlags bits.
constexpr uint8_t RxEmpty = 0x01, RxFull = 0x02, TxEmpty = 0x04, TxFull = 0x08, RxLost = 0x10;

struct UartRing {
  FarPtr Buffer;
  uint16_t Size = 0, WriteIndex = 0, ReadIndex = 0;
};

struct UartPortRecord {
  uint16_t Base = 0;
  uint8_t Irq = 0;
  bool Open = false;
  uint8_t PortFlags = RxEmpty | TxEmpty;
  UartRing In, Out;
};

extern UartPortRecord UartPorts[MaxPorts + 1];  // entries 1..4
extern FarPtr SavedIrqVector[16];
extern uint8_t SavedIer;
extern bool SlaveIrq;
extern bool SlaveEoi;

bool UartOpen(uint8_t port, uint16_t inSize, uint16_t outSize);
void UartClose(uint8_t port);
void UartCloseAll();
void UartSetParams(uint8_t port, int32_t speed, uint8_t dataBits, char parity, uint8_t stopBits);
void UartFlush(uint8_t port);
uint16_t UartInFree(uint8_t port);
uint8_t UartReadChar(uint8_t port);
void UartWriteChar(uint8_t port, uint8_t b);
void UartWaitSent(uint8_t port);
bool UartCtsOff(uint8_t port);
bool UartTransmitterBusy(uint8_t port);
bool UartCarrier(uint8_t port);
void UartInterruptHandler(Regs& r);
// COM1..COM4 as a PC has them.
extern const uint16_t UartDefaultBase[MaxPorts + 1];
extern const uint8_t UartDefaultIrq[MaxPorts + 1];
// The base addresses and IRQs of ports 1..4.
void UartSetPortTable(const uint16_t base[5], const uint8_t irq[5]);
// Start values: ports closed, rings empty, the built-in port table.
void ResetUart();

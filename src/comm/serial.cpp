// The serial layer: which driver serves the door's serial operations, and
// the few rules that belong to neither driver.
#include "comm/serial.h"

#include "comm/fossil.h"
#include "comm/uart.h"
#include "pc/cpu.h"
#include "pc/uart8250.h"

SerialDriverKind SerialDriver = SerialDriverKind::Internal;
uint8_t SerialPort = 1;
UartPortRecord* SerialRecord = &UartPorts[1];
bool SerialOpenOk = false;
uint16_t SerialInSize = 2048;
uint16_t SerialOutSize = 2048;
uint16_t FossilPortIndex = 0;
bool SerialFossilNoInit = false;
void (*SerialCarrierLost)() = nullptr;

namespace {
bool UsingFossil() { return SerialDriver == SerialDriverKind::Fossil; }
}  // namespace

void SerialSelectFossil() { SerialDriver = SerialDriverKind::Fossil; }
void SerialSelectInternal() { SerialDriver = SerialDriverKind::Internal; }

void SerialGetPortDefaults(uint16_t base[5], uint8_t irq[5]) {
  for (int i = 1; i <= MaxPorts; i++) {
    base[i] = UartDefaultBase[i];
    irq[i] = UartDefaultIrq[i];
  }
}

void SerialSetPortTable(const uint16_t base[5], const uint8_t irq[5]) {
  UartSetPortTable(base, irq);
  // The configuration describes the machine: the cards are jumpered so.
  for (int i = 1; i <= MaxPorts; i++) UartCardPlace(i, base[i], irq[i]);
}

void SerialOpen(uint8_t port) {
  SerialPort = port;
  SerialRecord = &UartRecordOf(port);
  if (UsingFossil()) {
    if (SerialFossilNoInit) {
      FossilPortIndex = static_cast<uint16_t>(port - 1);
      SerialOpenOk = true;
      return;
    }
    FossilDeinit();
    FossilPortIndex = static_cast<uint16_t>(port - 1);
    SerialOpenOk = FossilInit();
  } else {
    UartCloseAll();
    SerialOpenOk = UartOpen(port, SerialInSize, SerialOutSize);
  }
}

void SerialSetSpeed(int32_t speed) {
  if (UsingFossil()) {
    if (!SerialFossilNoInit) FossilSetBaud(speed);
  } else {
    UartSetParams(SerialPort, speed, 8, 'N', 1);
  }
}

namespace {
[[noreturn]] void CarrierLostWhileSending() {
  if (SerialCarrierLost) SerialCarrierLost();
  Halt(0);
}

template <class At>
[[gnu::always_inline]] inline void SendAt(UartPortRecord& u, const At& at, uint8_t b) {
  while (UartCtsOffAt(at) || UartTransmitterBusyAt(at))
    [[unlikely]] if (!SerialCarrier()) CarrierLostWhileSending();
  if (u.Open) UartWriteCharAt(u, at, b);
}
}  // namespace

// Out of line, so the FOSSIL's send does not pay for this one's registers.
void SerialSendInternal(char ch) {
  // The port's UART is decoded once for the byte's accesses.
  UartPortRecord& u = *SerialRecord;
  if (&u == &UartPorts[0]) return;  // a port outside 1..4: nothing is touched
  const CardPorts at = CardPortsAt(u.Base);
  if (at.card) [[likely]]
    return SendAt(u, DecodedCard{at.card}, static_cast<uint8_t>(ch));
  SendAt(u, at, static_cast<uint8_t>(ch));
}

void SerialReceive(char& ch) {
  if (UsingFossil())
    FossilReceive(ch);
  else
    ch = static_cast<char>(UartReadChar(SerialPort));
}

bool SerialCarrier() { return UsingFossil() ? FossilCarrier() : UartCarrier(SerialPort); }

void SerialDrain() {
  if (UsingFossil())
    FossilDrain();
  else
    UartWaitSent(SerialPort);
}

void SerialClose(uint8_t port) {
  if (UsingFossil())
    FossilDeinit();
  else
    UartClose(port);
}

void SerialCloseAll() {
  if (UsingFossil())
    FossilDeinit();
  else
    UartCloseAll();
}

void ResetSerial() {
  ResetUart();
  SerialDriver = SerialDriverKind::Internal;
  SerialPort = 1;
  SerialRecord = &UartPorts[1];
  SerialOpenOk = false;
  SerialInSize = SerialOutSize = 2048;
  FossilPortIndex = 0;
  SerialFossilNoInit = false;
  SerialCarrierLost = nullptr;
}

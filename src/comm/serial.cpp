// The serial layer: which driver serves the door's serial operations, and
// the few rules that belong to neither driver.
#include "comm/serial.h"

#include "comm/fossil.h"
#include "comm/uart.h"
#include "pc/cpu.h"

SerialDriverKind SerialDriver = SerialDriverKind::Internal;
uint8_t SerialPort = 1;
bool SerialOpenOk = false;
uint16_t SerialInSize = 2048;
uint16_t SerialOutSize = 2048;
uint16_t FossilPortIndex = 0;
bool SerialFossilNoInit = false;
void (*SerialCarrierLost)() = nullptr;
bool (*SerialSendWatch)(bool firstTurn) = nullptr;

namespace {
bool UsingFossil() { return SerialDriver == SerialDriverKind::Fossil; }
// The FOSSIL's last answer had no room in its transmit buffer.
bool fossilFull = false;

// One turn of a send that waits; false: give the byte up. A caller who
// hangs up while the door waits to send ends the program, after the
// caller's own handling of a lost carrier. A wait for the line itself (not
// just for the transmitter's character time) is watched by the session.
bool WaitingToSend(bool forTheLine, int& turn) {
  if (!SerialCarrier()) {
    if (SerialCarrierLost) SerialCarrierLost();
    Halt(0);
  }
  return !(forTheLine && SerialSendWatch && SerialSendWatch(turn++ == 0));
}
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
}

void SerialOpen(uint8_t port) {
  SerialPort = port;
  fossilFull = false;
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

void SerialSend(char ch) {
  if (UsingFossil()) {
    // The FOSSIL would wait inside; the door waits here instead, where the
    // carrier and the session's limits are watched.
    int turn = 0;
    while (fossilFull && !FossilHasRoom())
      if (!WaitingToSend(true, turn)) return;
    uint16_t status = FossilSend(ch);
    fossilFull = !(status & FossilStatusRoom);
    // The answer tells of a hang-up as it comes, as the UART's send loop
    // sees it at its next carrier check; the text sent after it would go
    // nowhere until the next key wait.
    if ((status & FossilStatusAnswered) && !(status & FossilStatusDcd)) WaitingToSend(false, turn);
    return;
  }
  int turn = 0;
  for (bool ctsOff; (ctsOff = UartCtsOff(SerialPort)) || UartTransmitterBusy(SerialPort);)
    if (!WaitingToSend(ctsOff, turn)) return;
  UartWriteChar(SerialPort, static_cast<uint8_t>(ch));
}

bool SerialCharReady() {
  if (UsingFossil()) return FossilCharReady();
  return UartInFree(SerialPort) != UartPorts[SerialPort <= MaxPorts ? SerialPort : 0].In.Size;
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
  SerialOpenOk = false;
  SerialInSize = SerialOutSize = 2048;
  FossilPortIndex = 0;
  SerialFossilNoInit = false;
  SerialCarrierLost = nullptr;
  SerialSendWatch = nullptr;
  fossilFull = false;
}

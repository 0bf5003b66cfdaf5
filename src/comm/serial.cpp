// The serial layer over the host's line for the port. The UART and FOSSIL
// drivers take this place behind the same operations.
#include "comm/serial.h"

#include "pc/cpu.h"
#include "pc/hostif.h"

SerialDriverKind SerialDriver = SerialDriverKind::Internal;
uint8_t SerialPort = 1;
bool SerialOpenOk = false;
uint16_t SerialInSize = 2048;
uint16_t SerialOutSize = 2048;
uint16_t FossilPortIndex = 0;

namespace {
const uint16_t DefaultBase[5] = {0, 0x3F8, 0x2F8, 0x3E8, 0x2E8};
const uint8_t DefaultIrq[5] = {0, 4, 3, 4, 3};
uint16_t portBase[5];
uint8_t portIrq[5];
HostLine* openLine = nullptr;
}  // namespace

void SerialSelectFossil() { SerialDriver = SerialDriverKind::Fossil; }
void SerialSelectInternal() { SerialDriver = SerialDriverKind::Internal; }

void SerialGetPortDefaults(uint16_t base[5], uint8_t irq[5]) {
  for (int i = 1; i <= 4; i++) {
    base[i] = DefaultBase[i];
    irq[i] = DefaultIrq[i];
  }
}

void SerialSetPortTable(const uint16_t base[5], const uint8_t irq[5]) {
  for (int i = 1; i <= 4; i++) {
    portBase[i] = base[i];
    portIrq[i] = irq[i];
  }
}

void SerialOpen(uint8_t port) {
  SerialCloseAll();
  SerialPort = port;
  FossilPortIndex = static_cast<uint16_t>(port - 1);
  HostLine* line = HostLineFor(port);
  SerialOpenOk = line && line->Open();
  openLine = SerialOpenOk ? line : nullptr;
  ActiveLine = openLine;
}

void SerialSetSpeed(int32_t speed) {
  if (openLine) openLine->SetSpeed(speed);
}

void SerialSend(char ch) {
  if (!openLine) return;
  while (!openLine->ClearToSend()) {
    if (!SerialCarrier()) Halt(0);
    HostIdle(1);
  }
  if (!openLine->Carrier()) Halt(0);
  openLine->WriteByte(static_cast<uint8_t>(ch));
}

bool SerialCharReady() {
  if (openLine && openLine->Readable()) return true;
  HostNoteEmptyPoll();
  return false;
}

void SerialReceive(char& ch) {
  int b = openLine ? openLine->ReadByte() : -1;
  ch = b < 0 ? 0 : static_cast<char>(b);
}

bool SerialCarrier() { return openLine && openLine->Carrier(); }

void SerialDrain() {
  if (openLine) openLine->Flush();
}

void SerialClose(uint8_t) { SerialCloseAll(); }

void SerialCloseAll() {
  if (openLine) {
    openLine->Flush();
    openLine->Close();
  }
  openLine = nullptr;
  ActiveLine = nullptr;
}

void ResetSerial() {
  SerialDriver = SerialDriverKind::Internal;
  SerialPort = 1;
  SerialOpenOk = false;
  SerialInSize = SerialOutSize = 2048;
  FossilPortIndex = 0;
  openLine = nullptr;
  SerialGetPortDefaults(portBase, portIrq);
}

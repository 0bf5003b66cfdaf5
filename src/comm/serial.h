// One set of serial operations for the door, whichever driver serves them.
#pragma once
#include <cstdint>

enum class SerialDriverKind : uint8_t { Fossil, Internal };
extern SerialDriverKind SerialDriver;
extern uint8_t SerialPort;
extern bool SerialOpenOk;
extern uint16_t SerialInSize;
extern uint16_t SerialOutSize;
extern uint16_t FossilPortIndex;
// The board has set the FOSSIL driver up already: the layer neither
// initialises nor sets the speed.
extern bool SerialFossilNoInit;
// Called when the carrier drops while SerialSend waits to send; the program
// ends with exit code 0 when it returns (or is null).
extern void (*SerialCarrierLost)();

void SerialSelectFossil();
void SerialSelectInternal();
void SerialGetPortDefaults(uint16_t base[5], uint8_t irq[5]);  // entries 1..4
void SerialSetPortTable(const uint16_t base[5], const uint8_t irq[5]);
void SerialOpen(uint8_t port);
void SerialSetSpeed(int32_t speed);
// Below: the door sends and asks once for every character.
inline void SerialSend(char ch);
inline bool SerialCharReady();
void SerialReceive(char& ch);
bool SerialCarrier();
void SerialDrain();
void SerialClose(uint8_t port);
void SerialCloseAll();
void ResetSerial();

// The internal driver's SerialSend.
void SerialSendInternal(char ch);

// The drivers' own per-character calls (fossil.h includes this file first).
inline void FossilSend(char ch);
inline bool FossilCharReady();
#include "comm/fossil.h"
#include "comm/uart.h"

// SerialPort's record in the internal driver's table, found when the port
// is chosen: the door asks it for a byte before every character it sends.
extern UartPortRecord* SerialRecord;

// The same for a driver known ahead: a loop over which it cannot change.
template <SerialDriverKind D>
inline void SerialSendBy(char ch) {
  if constexpr (D == SerialDriverKind::Fossil)
    FossilSend(ch);
  else
    SerialSendInternal(ch);
}
template <SerialDriverKind D>
inline bool SerialCharReadyBy() {
  if constexpr (D == SerialDriverKind::Fossil) return FossilCharReady();
  return UartRecordHasInput(*SerialRecord);
}

inline void SerialSend(char ch) {
  if (SerialDriver == SerialDriverKind::Fossil)
    SerialSendBy<SerialDriverKind::Fossil>(ch);
  else
    SerialSendBy<SerialDriverKind::Internal>(ch);
}

inline bool SerialCharReady() {
  if (SerialDriver == SerialDriverKind::Fossil)
    return SerialCharReadyBy<SerialDriverKind::Fossil>();
  return SerialCharReadyBy<SerialDriverKind::Internal>();
}

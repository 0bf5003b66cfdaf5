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
// Run at every turn of a send that waits for the line (CTS low, or no room
// in the FOSSIL's buffer), after the carrier test (firstTurn: the wait
// begins): the session's own watch (time limit,
// inactivity), which may end the program. True: stop waiting, the byte is
// dropped (the session is ending and the caller takes nothing). Null: none.
extern bool (*SerialSendWatch)(bool firstTurn);

void SerialSelectFossil();
void SerialSelectInternal();
void SerialGetPortDefaults(uint16_t base[5], uint8_t irq[5]);  // entries 1..4
void SerialSetPortTable(const uint16_t base[5], const uint8_t irq[5]);
void SerialOpen(uint8_t port);
void SerialSetSpeed(int32_t speed);
void SerialSend(char ch);
bool SerialCharReady();
void SerialReceive(char& ch);
bool SerialCarrier();
void SerialDrain();
void SerialClose(uint8_t port);
void SerialCloseAll();
void ResetSerial();

// The door's side of a FOSSIL driver: one INT 14h request per call, for the
// port FossilPortIndex names.
#pragma once
#include <cstdint>

// Sends ch; the line status the driver answers with (AX of function 01h).
uint16_t FossilSend(char ch);
// Bits of that status: the transmit buffer has room for the next byte; the
// carrier is there; a FOSSIL answered (AL bit 3 is always set).
constexpr uint16_t FossilStatusRoom = 0x2000, FossilStatusDcd = 0x0080,
                   FossilStatusAnswered = 0x0008;
bool FossilReceive(char& ch);
bool FossilCarrier();
bool FossilCharReady();
// A status request: room in the transmit buffer.
bool FossilHasRoom();
bool FossilInit();
void FossilDeinit();
void FossilDrain();
void FossilSetBaud(int32_t speed);
// The rate code and framing byte function 00h is given for speed.
uint8_t FossilBaudCode(int32_t speed);

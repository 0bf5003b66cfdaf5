// The door's side of a FOSSIL driver: one INT 14h request per call, for the
// port FossilPortIndex names.
#pragma once
#include <cstdint>

// Sends ch; true when the driver's answer says its transmit buffer has room
// for the next.
bool FossilSend(char ch);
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

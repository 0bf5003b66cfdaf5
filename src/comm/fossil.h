// The door's side of a FOSSIL driver: one INT 14h request per call, for the
// port FossilPortIndex names.
#pragma once
#include <cstdint>

void FossilSend(char ch);
bool FossilReceive(char& ch);
bool FossilCarrier();
bool FossilCharReady();
bool FossilInit();
void FossilDeinit();
void FossilDrain();
void FossilSetBaud(int32_t speed);
// The rate code and framing byte function 00h is given for speed.
uint8_t FossilBaudCode(int32_t speed);

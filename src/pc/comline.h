// The modem behind COM n (1..4): the host line of that port. It is brought
// up the first time a driver raises DTR or initialises the port and stays up,
// whatever the drivers do, until the program ends: closing a port never
// hangs up the caller.
#pragma once
#include "pc/hostif.h"

// The line of com, brought up now if it was not; nullptr when there is none
// or it would not come up (then the modem shows no carrier).
HostLine* ComLineUp(int com);
// The board handed the caller's connection over as descriptor fd (a
// DOOR32.SYS handle): COM com's modem is that connection, unless a line is
// configured for the port. Whether it took it.
bool ComLineFromHandle(int com, int fd, bool telnet);
// Program end: the lines are closed.
void ComLinesClose();
// Power-on: no line is up.
void ComLinesReset();

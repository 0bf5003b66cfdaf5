// A FOSSIL driver resident behind INT 14h (revision 5), over the modems of
// COM1..COM4 (pc/comline.h); DX counts the ports from 0. Its transmit
// buffer is the host line's: function 01h waits while the line holds as
// much as it takes.
#pragma once

// Loads the driver (installed) or leaves INT 14h without one.
void FossilDriverReset(bool installed);

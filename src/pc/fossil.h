// A FOSSIL driver resident behind INT 14h (revision 5), over the modems of
// COM1..COM4 (pc/comline.h); DX counts the ports from 0.
#pragma once

// Loads the driver (installed) or leaves INT 14h without one.
void FossilDriverReset(bool installed);
// Time has passed (the idle wait): the driver looks at the lines now.
void FossilDriverPoll();

// The PC this door runs on is set up from the configuration before the
// door starts: its serial cards sit where the PORT1..PORT4 keys say, as a
// sysop's cards are jumpered to match the door's configuration.
#pragma once
#include "pc/pstring.h"

// Reads the PORTn keys of fileName (or of "exdx.ctl", the door's fallback)
// and places the cards; a file that cannot be read leaves them at
// COM1..COM4's places. Quiet: the door reports its configuration itself.
void SetUpMachine(const PString& fileName);

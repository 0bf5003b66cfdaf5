// The stop signals (interrupt, terminate, hang-up): held while a stand-in
// works, so its temporary directory is always removed, and let in only
// while it waits for the extractor.
#pragma once
#include <signal.h>

extern const int kStopSignals[3];

// Installs the handler and holds the stop signals; openMask receives the
// mask to wait with (the one in force before). The parent's end counts as
// a stop.
void HoldStopSignals(sigset_t& openMask);
// The stop signal that came, or 0.
int StopSignal();

// The door kit's fatal set-up error: shown on the local screen only (the
// caller's line is not open yet), then the program ends.
#pragma once
#include "pc/pstring.h"

// Two BEL, "ERROR: " and the message, two BEL, a 2000 ms pause, then the
// program ends with exitCode (the exit handlers run).
[[noreturn]] void FatalSetupError(const PString& message, int exitCode);

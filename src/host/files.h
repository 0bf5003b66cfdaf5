// The PC's files on Linux (pc/hostif.h's HostFiles over host/dospath.h).
#pragma once
#include "pc/hostif.h"

// One process-wide instance.
HostFiles* HostRealFiles();

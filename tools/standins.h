// The archiver stand-ins by DOS name.
#pragma once
#include "unpack.h"

// The job of the stand-in called name (any case), or nullptr.
const ArchiverJob* FindStandIn(const char* name);

// The viewer's own keys in the configuration file.
#pragma once
#include "pc/pstring.h"

extern PString ArchiverDirectory;
extern PString WorkDirectory;

void ReadViewerConfig();
void ResetViewerConfig();

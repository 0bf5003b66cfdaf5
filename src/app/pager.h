// Pages a text file to the caller and the local screen.
#pragma once
#include "pc/pstring.h"

// Extensions tried for a name without a dot, indexed by GraphicsMode 1 to 4.
extern const char* const DisplayExtensions[5];

void ViewTextFile(const PString& name);

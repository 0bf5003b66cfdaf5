// Pages a text file to the caller and the local screen.
#pragma once
#include "pc/pstring.h"

void ViewTextFile(const PString& name);

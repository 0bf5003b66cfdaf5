// Unpacking with the external archivers.
#pragma once
#include "pc/pstring.h"

void UnpackArchive();
void UnpackNestedArchive(const PString& name);

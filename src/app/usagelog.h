// The usage log: one record for every use.
#pragma once
#include "pc/pstring.h"

PString TwoDigits(int n);
void WriteUsageLog();

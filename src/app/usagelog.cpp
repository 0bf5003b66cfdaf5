#include "app/usagelog.h"

PString TwoDigits(int n) {
  PString t = IntText(n);
  return t.Length() == 1 ? PString("0") + t : t;
}

void WriteUsageLog() {}

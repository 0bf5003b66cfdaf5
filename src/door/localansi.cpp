#include "door/localansi.h"

#include "pc/crt.h"

void LocalAnsiWrite(const PString& s) { ConsoleWrite(s); }
void LocalAnsiReset() {}

/*
 * Holds the error on screen for two seconds before halting.
 */
#include "setup/fatal.h"

#include "pc/cpu.h"
#include "pc/crt.h"

void FatalSetupError(const PString& message, int exitCode) {
  ConsoleWrite("\a\a");
  ConsoleWriteLn("ERROR: " + message);
  ConsoleWrite("\a\a");
  Delay(2000);
  Halt(exitCode);
}

#include "app/identify.h"

#include "pc/crt.h"
#include "pc/dos.h"

ArchiveKind IdentifyArchive(const PString&) { return NotFound; }

void IdentifyStartupReport() {
  if (ParamCount() == 1) ConsoleWriteLn("File Not Found");
  else ConsoleWriteLn("No parameter");
}

#include "app/viewercfg.h"

PString ArchiverDirectory;
PString WorkDirectory;

void ReadViewerConfig() {}

void ResetViewerConfig() {
  ArchiverDirectory = PString();
  WorkDirectory = PString();
}

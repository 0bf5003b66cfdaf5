#include "app/cleanup.h"

void CleanUnpackDirectory() {}
void CleanWorkDirectory() {}

#include "door/statusline.h"

void DoorStatusLine() {}
void DoorStatusLineFull() {}

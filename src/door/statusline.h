// The sysop's status row on the local screen.
#pragma once

void DoorStatusLine();
void DoorStatusLineFull();

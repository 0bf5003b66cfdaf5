// Empties the unpack and work directories.
#pragma once

void CleanUnpackDirectory();
void CleanWorkDirectory();

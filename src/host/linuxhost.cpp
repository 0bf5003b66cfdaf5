#include "host/linuxhost.h"

#include "pc/hostif.h"

void InstallLinuxHost() {}

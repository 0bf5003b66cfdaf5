// Installs the Linux ends of the PC: clock, sysop's console, caller's lines.
#pragma once

void InstallLinuxHost();

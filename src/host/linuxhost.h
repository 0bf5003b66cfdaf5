// Installs the Linux ends of the PC: clock, sysop's console, caller's
// lines, files and processes.
#pragma once

void InstallLinuxHost();

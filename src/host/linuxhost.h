// Installs the Linux ends of the PC: clock, sysop's console, caller's
// lines, files and processes.
#pragma once

// False when a setting of the host's is wrong; it has said why on stderr.
bool InstallLinuxHost();

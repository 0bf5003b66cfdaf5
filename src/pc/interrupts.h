#pragma once
// Puts DOS's INT 21h subset, INT 29h and the multitasker interfaces in place.
void InstallDosInterrupts();

#include "door/rip.h"

// Terminals are taken as not speaking RIPscrip until detection is built.
bool DetectRip() { return false; }

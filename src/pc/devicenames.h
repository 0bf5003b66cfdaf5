// The names the PC's DOS keeps for its devices. Such a name opens the device
// in every directory and with any extension, never a file, so the archiver
// stand-ins give no member one of them. Header only: the stand-ins use the
// list without the PC.
#pragma once
#include <string_view>

// EMMXXXX0 is a device only while the expanded-memory manager is loaded;
// member names avoid it all the same, since that is the PC's set-up.
inline constexpr std::string_view DosDeviceNames[] = {"CON",  "AUX",  "PRN",     "NUL",  "CLOCK$",
                                                      "COM1", "COM2", "COM3",    "COM4", "LPT1",
                                                      "LPT2", "LPT3", "EMMXXXX0"};

// Whether base (a name without its extension, in upper case, trailing
// blanks dropped) is one of them.
constexpr bool IsDosDeviceName(std::string_view base) {
  for (std::string_view d : DosDeviceNames)
    if (base == d) return true;
  return false;
}
